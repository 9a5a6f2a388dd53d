// Writes the notification sounds of the built-in packs as 16-bit mono PCM WAV
// files. Usage: SoundPackGenerator <output folder> <file base name>...
// A base name is an optional pack prefix ("dravenly_", "old_") followed by the
// sound's name; the prefix picks the timbre, the name picks the melody.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// The synthesis and the WAV header both use this rate, which keeps pitch and duration right. One
// millisecond is 44.1 samples.
constexpr int kSampleRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// One tone: pitch in semitones from A4, start and length in milliseconds.
struct Note
{
    double semitone;
    double startMs;
    double lengthMs;
    // Balances a note against the others of its melody only, because render scales the finished
    // mix to a fixed peak.
    double gain = 1.0;
};

struct Partial
{
    double ratio;
    double amplitude;
};

struct Timbre
{
    std::vector<Partial> partials;
    double transpose;    // semitones
    double decay;        // fraction of the note length for the 1/e decay
    double detuneCents;  // a second, slightly detuned voice when non-zero
    double attackMs;
};

// Any prefix other than the two tested, including an empty one, gets the plain timbre at the end.
// The initialisers follow the field order of Timbre, so a new field must be added to all three.
Timbre timbreFor(const std::string &prefix)
{
    if (prefix == "dravenly_") // bell-like: slightly inharmonic, shimmering
        return {{{1.0, 1.0}, {2.76, 0.28}, {5.4, 0.08}}, 2.0, 0.45, 4.0, 4.0};
    if (prefix == "old_") // retro: hollow square-ish partials, clipped decay
        return {{{1.0, 1.0}, {3.0, 0.33}, {5.0, 0.2}, {7.0, 0.14}, {9.0, 0.11}}, -3.0, 0.6, 0.0, 3.0};
    return {{{1.0, 1.0}, {2.0, 0.22}, {3.0, 0.07}}, 0.0, 0.4, 0.0, 8.0};
}

// Semitones from A4: C5 = 3, E5 = 7, G5 = 10, C6 = 15.
const std::map<std::string, std::vector<Note>> &melodies()
{
    // Built on the first call and then shared. main depends on this, since it compares an iterator
    // from one call with end() from another. Notes may overlap: in newuser the second starts at
    // 110 ms while the first lasts until 160 ms.
    static const std::map<std::string, std::vector<Note>> table = {
        {"newuser", {{3, 0, 160}, {10, 110, 260}}},
        {"removeuser", {{10, 0, 160}, {3, 110, 260}}},
        {"user_msg", {{7, 0, 120}, {10, 80, 120}, {15, 160, 260}}},
        {"user_msg_sent", {{15, 0, 90, 0.7}, {10, 70, 170, 0.6}}},
        {"channel_msg", {{0, 0, 300}, {7, 0, 300, 0.7}, {12, 90, 240, 0.5}}},
        {"channel_msg_sent", {{7, 0, 140, 0.7}}},
        {"serverlost", {{12, 0, 180}, {8, 150, 180}, {5, 300, 180}, {0, 450, 380}}},
        {"logged_on", {{3, 0, 130}, {7, 90, 130}, {10, 180, 130}, {15, 270, 330}}},
        {"logged_off", {{15, 0, 130}, {10, 90, 130}, {7, 180, 130}, {3, 270, 330}}},
        {"broadcast_msg", {{3, 0, 260}, {7, 0, 260}, {10, 0, 260}, {8, 230, 340}, {12, 230, 340}, {15, 230, 340}}},
        {"fileupdate", {{5, 0, 90}, {5, 130, 200}}},
        {"filetx_complete", {{-2, 0, 150}, {5, 110, 150}, {10, 220, 360}, {14, 220, 360, 0.6}}},
        {"questionmode", {{7, 0, 140}, {12, 110, 140}, {14, 220, 280}}},
        {"hotkey", {{19, 0, 70, 0.6}}},
        {"voiceact_on", {{5, 0, 120}, {10, 90, 200}}},
        {"voiceact_off", {{10, 0, 120}, {5, 90, 200}}},
        {"mute_all", {{0, 0, 320}, {3, 0, 320, 0.7}, {-5, 200, 380}, {-2, 200, 380, 0.7}}},
        {"unmute_all", {{-5, 0, 320}, {-2, 0, 320, 0.7}, {0, 200, 380}, {3, 200, 380, 0.7}}},
        {"intercept", {{12, 0, 110}, {7, 110, 110}, {12, 220, 220}}},
        {"interceptEnd", {{7, 0, 110}, {12, 110, 110}, {7, 220, 220}}},
        {"txqueue_start", {{14, 0, 80}, {17, 60, 140}}},
        {"txqueue_stop", {{17, 0, 80}, {14, 60, 140}}},
        {"vox_enable", {{8, 0, 110}, {13, 80, 110}, {20, 160, 200}}},
        {"vox_disable", {{20, 0, 110}, {13, 80, 110}, {8, 160, 200}}},
        {"vox_me_enable", {{5, 0, 120}, {12, 100, 240}}},
        {"vox_me_disable", {{12, 0, 120}, {5, 100, 240}}},
    };
    return table;
}

std::vector<double> render(const std::vector<Note> &notes, const Timbre &timbre)
{
    double endMs = 0;
    for (const Note &note : notes)
        endMs = std::max(endMs, note.startMs + note.lengthMs);
    // The latest note end plus 20 ms of silence. For newuser that is 370 + 20 = 390 ms, or 17199
    // samples.
    const auto total = static_cast<std::size_t>((endMs + 20.0) * kSampleRate / 1000.0);
    std::vector<double> mix(total, 0.0);

    for (const Note &note : notes) {
        // Twelve semitones double the frequency, so semitone 3 with no transposition gives about
        // 523.25 Hz.
        const double frequency = 440.0 * std::pow(2.0, (note.semitone + timbre.transpose) / 12.0);
        const auto first = static_cast<std::size_t>(note.startMs * kSampleRate / 1000.0);
        const auto length = static_cast<std::size_t>(note.lengthMs * kSampleRate / 1000.0);
        const double attack = timbre.attackMs * kSampleRate / 1000.0;
        const double release = 0.015 * kSampleRate;
        // The decay scales with the note: 260 ms at 0.4 falls to 1/e after 104 ms.
        const double tau = timbre.decay * static_cast<double>(length);
        for (std::size_t i = 0; i < length && first + i < total; ++i) {
            const double t = static_cast<double>(i) / kSampleRate;
            // Raised-cosine attack, exponential decay and a short fade so no note clicks.
            double envelope = std::exp(-static_cast<double>(i) / tau);
            if (i < attack)
                envelope *= 0.5 - 0.5 * std::cos(kPi * i / attack);
            const double remaining = static_cast<double>(length - i);
            // The last 15 ms ramp down linearly, because the exponential alone still stands at
            // about 0.08 at the end of a note with decay 0.4.
            if (remaining < release)
                envelope *= remaining / release;
            double value = 0;
            for (const Partial &partial : timbre.partials) {
                const double f = frequency * partial.ratio;
                // A sine at or above half the sample rate would fold back as a false lower tone.
                // The present table peaks near 10572 Hz, so this matters when higher notes or
                // partials are added.
                if (f >= kSampleRate / 2.0)
                    continue;
                // Higher partials die away faster, as they do on struck things.
                const double fade = std::exp(-t * 6.0 * (partial.ratio - 1.0));
                value += partial.amplitude * fade * std::sin(2 * kPi * f * t);
                if (timbre.detuneCents != 0) {
                    // There are 1200 cents to the octave, so 4 cents turn 440 Hz into about 441
                    // Hz, and the two voices beat about once a second.
                    const double detuned = f * std::pow(2.0, timbre.detuneCents / 1200.0);
                    value += 0.5 * partial.amplitude * fade * std::sin(2 * kPi * detuned * t);
                }
            }
            mix[first + i] += note.gain * envelope * value;
        }
    }

    double peak = 0;
    for (double v : mix)
        peak = std::max(peak, std::abs(v));
    // A silent or empty mix has no peak to divide by and stays as it is.
    if (peak > 0) {
        for (double &v : mix)
            v *= 0.5 / peak; // comfortably below full scale
    }
    return mix;
}

// Low byte first, as WAV requires, whatever the byte order of the host: 0x1234 is written as 34
// 12.
void put16(std::string &out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string &out, std::uint32_t v)
{
    put16(out, static_cast<std::uint16_t>(v & 0xffff));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

bool writeWav(const std::string &path, const std::vector<double> &samples)
{
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string out;
    out += "RIFF";
    // The RIFF size leaves out its own field and the four bytes before it. 17199 samples make
    // 34398 data bytes, so 34434 is written here.
    put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, kSampleRate);
    put32(out, kSampleRate * 2);
    put16(out, 2);
    put16(out, 16);
    out += "data";
    put32(out, dataBytes);
    for (double v : samples) {
        const double clamped = std::clamp(v, -1.0, 1.0);
        // Clamping keeps the rounded value within 16 bits, and the unsigned cast preserves the bit
        // pattern, so -1 is written as FFFF.
        put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(clamped * 32767.0))));
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

} // namespace

// Handles the names in order and stops at the first failure, leaving the files already written in
// place. Exit code 2 means bad usage, 1 a failed sound.
int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <output folder> <name>...\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string name = argv[i];
        std::string prefix;
        // At most one prefix is removed. An unknown prefix stays in the name, so the melody lookup
        // then fails.
        for (const char *candidate : {"dravenly_", "old_"}) {
            const std::string p = candidate;
            if (name.rfind(p, 0) == 0) {
                prefix = p;
                name = name.substr(p.size());
                break;
            }
        }
        const auto melody = melodies().find(name);
        if (melody == melodies().end()) {
            std::fprintf(stderr, "unknown sound: %s\n", argv[i]);
            return 1;
        }
        const std::vector<double> samples = render(melody->second, timbreFor(prefix));
        // Refuses sounds of one second or more. The longest melody now, serverlost, takes 850 ms
        // with its tail.
        if (samples.size() >= static_cast<std::size_t>(kSampleRate)) {
            std::fprintf(stderr, "sound too long: %s\n", argv[i]);
            return 1;
        }
        // The file name keeps the prefix, so the same melody in different packs gets separate
        // files. The folder must already exist, as opening a file does not create it.
        if (!writeWav(folder + "/" + argv[i] + ".wav", samples)) {
            std::fprintf(stderr, "cannot write %s\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
