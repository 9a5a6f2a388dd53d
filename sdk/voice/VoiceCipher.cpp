/*
 * Encrypts outgoing voice packets and decrypts incoming ones through OpenSSL's EVP interface.
 * seal() and open() both go through crypt(), which takes the packet header as associated data. The
 * nonce is made from the direction and a counter, and the counter travels unencrypted ahead of the
 * ciphertext so that the receiver can rebuild the nonce. seal() advances the send counter; open()
 * has the tag checked first and only then asks acceptCounter() whether the counter is new.
 */
#include "voice/VoiceCipher.h"

#include <QRandomGenerator>

#include <openssl/evp.h>

#include <memory>

namespace voice {

namespace {

constexpr int kCounterSize = 8;
constexpr int kTagSize = 16;
constexpr int kNonceSize = 12;
static_assert(kCounterSize + kTagSize == VoicePacket::kSealOverhead);

struct ContextDeleter
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

// The direction keeps the two sides' nonces apart under one key.
QByteArray nonce(VoiceCipher::Direction direction, std::uint64_t counter)
{
    // Four bytes of direction, then eight of counter, both big-endian: ClientToServer with counter
    // 1 gives 00 00 00 01 00 00 00 00 00 00 00 01.
    QByteArray n(kNonceSize, '\0');
    const auto d = std::uint32_t(direction);
    for (int i = 0; i < 4; ++i)
        n[i] = char(d >> (24 - 8 * i));
    for (int i = 0; i < 8; ++i)
        n[4 + i] = char(counter >> (56 - 8 * i));
    return n;
}

// Gives the ciphertext or the plain text, or none as soon as an OpenSSL step fails. The tag is
// written when encrypting and read when decrypting.
std::optional<QByteArray> crypt(bool encrypt, const QByteArray &key, const QByteArray &iv, const QByteArray &aad,
                                const QByteArray &input, QByteArray *tag)
{
    Context context(EVP_CIPHER_CTX_new());
    if (!context)
        return std::nullopt;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *n = reinterpret_cast<const unsigned char *>(iv.constData());
    const int init = encrypt ? EVP_EncryptInit_ex(context.get(), EVP_chacha20_poly1305(), nullptr, k, n)
                             : EVP_DecryptInit_ex(context.get(), EVP_chacha20_poly1305(), nullptr, k, n);
    if (init != 1)
        return std::nullopt;
    int written = 0;
    const auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
    // A null output pointer marks these bytes as associated data, which is authenticated but not
    // encrypted. It has to go in before the payload.
    if (update(context.get(), nullptr, &written, reinterpret_cast<const unsigned char *>(aad.constData()),
               int(aad.size())) != 1)
        return std::nullopt;
    QByteArray out(input.size() + 16, '\0');
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    int length = 0;
    if (!input.isEmpty()) {
        if (update(context.get(), o, &written, reinterpret_cast<const unsigned char *>(input.constData()),
                   int(input.size())) != 1)
            return std::nullopt;
        length = written;
    }
    // The expected tag must be set before the final call, since that call compares it.
    if (!encrypt && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, kTagSize, tag->data()) != 1)
        return std::nullopt;
    const int final = encrypt ? EVP_EncryptFinal_ex(context.get(), o + length, &written)
                              : EVP_DecryptFinal_ex(context.get(), o + length, &written);
    if (final != 1)
        return std::nullopt; // for opening: the tag did not match
    length += written;
    if (encrypt) {
        tag->resize(kTagSize);
        if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize, tag->data()) != 1)
            return std::nullopt;
    }
    out.resize(length);
    return out;
}

} // namespace

VoiceCipher::VoiceCipher(const QByteArray &key, Direction sending)
    : m_key(key), m_sending(sending),
      m_receiving(sending == Direction::ClientToServer ? Direction::ServerToClient : Direction::ClientToServer)
{
}

std::optional<VoiceCipher> VoiceCipher::create(const QByteArray &key, Direction sending)
{
    if (key.size() != kKeySize)
        return std::nullopt;
    return VoiceCipher(key, sending);
}

QByteArray VoiceCipher::randomKey()
{
    QByteArray key(kKeySize, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(key.data()), kKeySize / 4);
    return key;
}

QByteArray VoiceCipher::seal(VoicePacket packet)
{
    const QByteArray plain = packet.payload;
    // Counted up before use, so the first packet carries 1 and 0 stays free for acceptCounter() to
    // refuse. A failed seal still uses up its number, which leaves only a gap for the receiver.
    const std::uint64_t counter = ++m_sendCounter;
    packet.sealed = true;
    // The header as sent is authenticated: its payload size already counts the seal.
    packet.payload = QByteArray(plain.size() + VoicePacket::kSealOverhead, '\0');
    // Serialized with a zero-filled payload just to get a checked header with the final size: 100
    // bytes of audio are announced as 124.
    const QByteArray shape = packet.serialize();
    if (shape.isEmpty())
        return {};
    const QByteArray header = shape.left(VoicePacket::kHeaderSize);
    QByteArray tag;
    const std::optional<QByteArray> cipherText = crypt(true, m_key, nonce(m_sending, counter), header, plain, &tag);
    if (!cipherText)
        return {};
    QByteArray datagram = header;
    for (int i = 0; i < kCounterSize; ++i)
        datagram.append(char(counter >> (56 - 8 * i)));
    datagram.append(*cipherText);
    datagram.append(tag);
    return datagram;
}

std::optional<VoicePacket> VoiceCipher::open(const QByteArray &datagram)
{
    std::optional<VoicePacket> packet = VoicePacket::parse(datagram);
    if (!packet || !packet->sealed)
        return std::nullopt;
    const QByteArray &sealed = packet->payload;
    std::uint64_t counter = 0;
    // parse() lets a sealed packet through only with at least kSealOverhead payload bytes, so the
    // counter and the tag are both present.
    for (int i = 0; i < kCounterSize; ++i)
        counter = counter << 8 | std::uint8_t(sealed[i]);
    QByteArray tag = sealed.right(kTagSize);
    const QByteArray cipherText = sealed.mid(kCounterSize, sealed.size() - kCounterSize - kTagSize);
    const std::optional<QByteArray> plain = crypt(false, m_key, nonce(m_receiving, counter),
                                                  datagram.left(VoicePacket::kHeaderSize), cipherText, &tag);
    // Only an authentic packet may move the replay window.
    if (!plain || !acceptCounter(counter))
        return std::nullopt;
    packet->sealed = false;
    packet->payload = *plain;
    return packet;
}

bool VoiceCipher::acceptCounter(std::uint64_t counter)
{
    if (counter == 0)
        return false;
    if (counter > m_highest) {
        // Bit n of the window stands for m_highest - n. With 10 as the highest and a window of
        // binary 1, counter 13 shifts by 3 and gives 1001: 13 and 10 are taken, 12 and 11 are
        // still open.
        const std::uint64_t shift = counter - m_highest;
        // Shifting a 64-bit value by 64 or more is undefined, so a jump that far clears the window
        // instead.
        m_window = shift >= 64 ? 0 : m_window << shift;
        m_window |= 1; // bit 0 stands for m_highest
        m_highest = counter;
        return true;
    }
    const std::uint64_t age = m_highest - counter;
    // Age 63 is the oldest one tracked; anything older is refused because no bit records whether
    // it was seen.
    if (age >= 64 || (m_window & (std::uint64_t(1) << age)))
        return false;
    m_window |= std::uint64_t(1) << age;
    return true;
}

} // namespace voice
