/*
 * Measures a binary property list without building it: Table checks the trailer and decodes single
 * objects on demand, and measure walks the object graph with a stack of its own. Depth, objects
 * and text bytes are summed from the children up to the top object, and then the top dictionary is
 * searched for NUL characters. readTrailer must succeed before other Table methods are used,
 * because they index the bytes with the sizes and offsets it has checked. Each early return of
 * measure hands back a shape whose acceptable is still false.
 */
#include "settings/BinaryPropertyListShape.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr qsizetype headerSize = 8;
constexpr qsizetype trailerSize = 32;

enum class Kind { leaf, data, asciiText, utf16Text, array, dictionary };

// One decoded object. Table::object has already checked that its bytes or references end before
// the offset table, so code that reads them needs no bounds check of its own.
struct ObjectInfo
{
    Kind kind = Kind::leaf;
    qsizetype payload = 0; // where the bytes or references start
    quint64 count = 0; // bytes, characters, or references (pairs for a dictionary)
};

// Holds only a view, so the bytes must outlive the table.
class Table
{
public:
    explicit Table(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }

    bool readTrailer()
    {
        const qsizetype size = m_bytes.size();
        if (size < headerSize + trailerSize || !m_bytes.startsWith("bplist00"))
            return false;
        const qsizetype trailer = size - trailerSize;
        m_offsetSize = uchar(m_bytes[trailer + 6]);
        m_referenceSize = uchar(m_bytes[trailer + 7]);
        const quint64 objects = bigEndian(trailer + 8, 8);
        m_top = bigEndian(trailer + 16, 8);
        const quint64 tableOffset = bigEndian(trailer + 24, 8);
        // The sizes are widths for bigEndian, whose result has room for at most 8 bytes.
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_referenceSize < 1 || m_referenceSize > 8)
            return false;
        // Every object takes at least one byte, so there cannot be more than bytes.
        if (objects == 0 || objects > quint64(size) || m_top >= objects)
            return false;
        // The tests run in this order so that the subtraction cannot wrap below zero. With the
        // trailer at 100 and the table at 90, ten one-byte offsets fit and eleven do not.
        if (tableOffset < quint64(headerSize) || tableOffset > quint64(trailer)
            || objects * m_offsetSize > quint64(trailer) - tableOffset)
            return false;
        m_objects = objects;
        m_tableOffset = qsizetype(tableOffset);
        return true;
    }

    quint64 objectCount() const { return m_objects; }
    quint64 top() const { return m_top; }

    // The index must be below objectCount(). None means that the object starts outside the area
    // between header and offset table, or that its length runs past that area.
    std::optional<ObjectInfo> object(quint64 index) const
    {
        const quint64 offset = bigEndian(m_tableOffset + qsizetype(index * m_offsetSize), m_offsetSize);
        if (offset < quint64(headerSize) || offset >= quint64(m_tableOffset))
            return std::nullopt;
        qsizetype at = qsizetype(offset);
        // The high four bits give the type and the low four a short count: 0x53 is an ASCII text
        // of three characters.
        const uchar marker = uchar(m_bytes[at++]);
        const int type = marker >> 4;
        ObjectInfo info;
        switch (type) {
        case 0x4:
            info.kind = Kind::data;
            break;
        case 0x5:
            info.kind = Kind::asciiText;
            break;
        case 0x6:
            info.kind = Kind::utf16Text;
            break;
        case 0xA:
        case 0xC:
            info.kind = Kind::array;
            break;
        case 0xD:
            info.kind = Kind::dictionary;
            break;
        default:
            return info; // numbers, dates, booleans, UIDs: no references
        }
        quint64 count = marker & 0xF;
        if (count == 0xF) {
            // The count follows as an integer object of 1, 2, 4 or 8 bytes.
            if (at >= m_tableOffset)
                return std::nullopt;
            const uchar intMarker = uchar(m_bytes[at++]);
            // The low bits are a power of two, so 0x11 announces 1 << 1 = 2 bytes.
            const int width = 1 << (intMarker & 0xF);
            if ((intMarker >> 4) != 0x1 || width > 8 || at + width > m_tableOffset)
                return std::nullopt;
            count = bigEndian(at, width);
            at += width;
        }
        const quint64 unit = info.kind == Kind::utf16Text ? 2
            : info.kind == Kind::array                   ? m_referenceSize
            : info.kind == Kind::dictionary              ? 2 * m_referenceSize
                                                         : 1;
        // Dividing the room left instead of multiplying the count keeps a huge count from
        // overflowing. With 10 bytes left, five UTF-16 units fit and six do not.
        if (count > quint64(m_tableOffset - at) / unit)
            return std::nullopt;
        info.payload = at;
        info.count = count;
        return info;
    }

    quint64 reference(qsizetype at) const { return bigEndian(at, m_referenceSize); }
    int referenceSize() const { return m_referenceSize; }

    // False for everything but text. UTF-16 is tested by whole units, since an ordinary character
    // such as A (0x0041) contains a zero byte.
    bool holdsNul(const ObjectInfo &info) const
    {
        if (info.kind == Kind::asciiText)
            return m_bytes.sliced(info.payload, qsizetype(info.count)).contains('\0');
        if (info.kind == Kind::utf16Text) {
            for (quint64 i = 0; i < info.count; ++i) {
                if (bigEndian(info.payload + qsizetype(2 * i), 2) == 0)
                    return true;
            }
        }
        return false;
    }

    // The text as the reader sees it: libplist passes ASCII-typed bytes on as
    // they are, and the reader takes keys as UTF-8.
    QString text(const ObjectInfo &info) const
    {
        if (info.kind == Kind::asciiText)
            return QString::fromUtf8(m_bytes.sliced(info.payload, qsizetype(info.count)));
        QString result;
        for (quint64 i = 0; i < info.count; ++i)
            result.append(QChar(char16_t(bigEndian(info.payload + qsizetype(2 * i), 2))));
        return result;
    }

private:
    // Does no bounds check; callers must have made sure that width bytes follow at. The bytes 0x01
    // 0x02 give 258.
    quint64 bigEndian(qsizetype at, int width) const
    {
        quint64 value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | uchar(m_bytes[at + i]);
        return value;
    }

    QByteArrayView m_bytes;
    int m_offsetSize = 0;
    int m_referenceSize = 0;
    quint64 m_objects = 0;
    quint64 m_top = 0;
    qsizetype m_tableOffset = 0;
};

// Callers set cap one above the limit, so a total that stops there still counts as exceeded: with
// a limit of 100, 90 + 50 gives 101.
qint64 saturatingAdd(qint64 a, qint64 b, qint64 cap)
{
    return std::min(cap, a + b);
}

} // namespace

BinaryPropertyListShape BinaryPropertyListShape::measure(QByteArrayView bytes, const Limits &limits)
{
    BinaryPropertyListShape shape;
    Table table(bytes);
    if (!table.readTrailer())
        return shape;

    // Depth-first over the object graph with an explicit stack. Each object's
    // totals are worked out once; a shared object adds its totals again for
    // every further reference, which is what libplist would build.
    enum : char { unvisited, open, done };
    const auto count = size_t(table.objectCount());
    // An open object is still on the stack, so meeting it again means a cycle. A done one has its
    // final totals.
    std::vector<char> state(count, unvisited);
    std::vector<int> depth(count, 0);
    std::vector<qint64> objects(count, 0);
    std::vector<qint64> textBytes(count, 0);
    const qint64 objectCap = limits.expandedObjects + 1;
    const qint64 byteCap = limits.expandedBytes + 1;

    struct Frame
    {
        quint64 index;
        ObjectInfo info;
        quint64 next = 0; // next reference to follow
    };
    std::vector<Frame> stack;
    const auto enter = [&](quint64 index) {
        const auto info = table.object(index);
        if (!info)
            return false;
        state[index] = open;
        objects[index] = 1;
        // UTF-16 text grows up to three bytes a unit as UTF-8.
        if (info->kind == Kind::data || info->kind == Kind::asciiText)
            textBytes[index] = qint64(std::min<quint64>(info->count, quint64(byteCap)));
        else if (info->kind == Kind::utf16Text)
            textBytes[index] = qint64(std::min<quint64>(info->count * 3, quint64(byteCap)));
        stack.push_back(Frame{index, *info});
        return true;
    };
    if (!enter(table.top()))
        return shape;
    while (!stack.empty()) {
        // The stack holds one frame per nesting level, so a deep file is given up as soon as it
        // passes the limit.
        if (int(stack.size()) > limits.depth)
            return shape;
        Frame &frame = stack.back();
        const bool container = frame.info.kind == Kind::array || frame.info.kind == Kind::dictionary;
        // A dictionary stores all its key references and then all its value references, which
        // makes one run of twice count.
        const quint64 references = container ? frame.info.count * (frame.info.kind == Kind::dictionary ? 2 : 1) : 0;
        if (frame.next < references) {
            const quint64 child =
                table.reference(frame.info.payload + qsizetype(frame.next * quint64(table.referenceSize())));
            // Advanced before enter is called, because pushing can move the frames and leave this
            // reference dangling. A new child adds its totals to the parent when it finishes, so
            // it must not be visited here again.
            ++frame.next;
            if (child >= table.objectCount() || state[child] == open)
                return shape; // out of range, or a cycle
            if (state[child] == unvisited) {
                if (!enter(child))
                    return shape;
                continue;
            }
            // Already measured: its totals count again here.
            depth[frame.index] = std::max(depth[frame.index], depth[child]);
            objects[frame.index] = saturatingAdd(objects[frame.index], objects[child], objectCap);
            textBytes[frame.index] = saturatingAdd(textBytes[frame.index], textBytes[child], byteCap);
            continue;
        }
        // Copied out because pop_back destroys the frame.
        const quint64 finished = frame.index;
        // Until here the entry held only the deepest child. The object itself adds one level, so a
        // leaf ends at 1 and an array of leaves at 2.
        depth[finished] += 1;
        state[finished] = done;
        stack.pop_back();
        if (!stack.empty()) {
            const quint64 parent = stack.back().index;
            depth[parent] = std::max(depth[parent], depth[finished]);
            objects[parent] = saturatingAdd(objects[parent], objects[finished], objectCap);
            textBytes[parent] = saturatingAdd(textBytes[parent], textBytes[finished], byteCap);
        }
    }
    const quint64 top = table.top();
    shape.depth = depth[top];
    shape.expandedObjects = objects[top];
    shape.expandedBytes = textBytes[top];
    // Depth is tested again because a shared object is not walked a second time: the stack can
    // stay short while the object's stored depth, added below a deeper parent, passes the limit.
    if (shape.depth > limits.depth || shape.expandedObjects > limits.expandedObjects
        || shape.expandedBytes > limits.expandedBytes)
        return shape;

    if (const auto root = table.object(top); root && root->kind == Kind::dictionary) {
        // With three pairs and two-byte references, the values start 6 bytes after the payload.
        const qsizetype valuesAt = root->payload + qsizetype(root->count * quint64(table.referenceSize()));
        for (quint64 i = 0; i < root->count; ++i) {
            // The walk has already checked that these references are in range, as object requires.
            const auto key = table.object(table.reference(root->payload + qsizetype(i * quint64(table.referenceSize()))));
            const auto value = table.object(table.reference(valuesAt + qsizetype(i * quint64(table.referenceSize()))));
            // libplist refuses a dictionary whose key is not text, and only
            // text may be read as a key.
            if (!key || !value || (key->kind != Kind::asciiText && key->kind != Kind::utf16Text))
                return shape;
            // The value is looked at only when its key holds no NUL.
            if (table.holdsNul(*key))
                shape.topKeyHoldsNul = true;
            else if (table.holdsNul(*value))
                shape.keysOfValuesHoldingNul.insert(table.text(*key));
        }
    }
    shape.acceptable = true;
    return shape;
}
