// Helper of bench/compare: makes the test inputs, times commands, and compares 16-bit PCM WAV
// files. A host program (Linux, g++), built by the script; not part of the product.
//
//   wavbench gen tone|sweep SECONDS OUT.wav     deterministic 44.1 kHz 16-bit stereo input
//   wavbench gen tone48k24 SECONDS OUT.wav      deterministic 48 kHz 24-bit stereo input
//   wavbench agree A.wav B.wav                  how far B lies from A: frames of each, and the
//                                               level of B - A over their common length, in dB
//                                               below A's, key=value lines
//   wavbench info FILE.wav                      "rate channels bits frames" or an error
//   wavbench measure RESULT PROGRAM [ARGS...]   runs it; RESULT gets "wall user sys maxrss_kb"
//   wavbench diff A.wav B.wav                   value-by-value comparison, key=value lines
//   wavbench rules IN0 IN1 G0 G1 OUT.wav [DELAY0]
//                                               which rounding rule OUT follows, key=value lines;
//                                               DELAY0: input 0 delayed by that many frames
//   wavbench shift IN0 IN1 G0 G1 OUT.wav        whether OUT is the exact mix with one input moved
//                                               in time (up to 30 s either way), key=value lines
//   wavbench mix [--gain0 G] [--gain1 G] [--quiet] IN0 IN1 -o OUT
//                                               reference mix: trunc(clip(a*g0 + b*g1)), output
//                                               of IN0's length, IN1 cut or continued in silence
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Bump when the generated content changes, so the script makes the inputs anew.
const char* const kGeneratorVersion = "wavbench-gen-3";

struct WavData {
    unsigned rate = 0;
    unsigned channels = 0;
    unsigned bits = 0;
    std::vector<std::int16_t> values;
    std::size_t Frames() const { return channels ? values.size() / channels : 0; }
};

std::uint32_t Le32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}

std::uint16_t Le16(const unsigned char* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "wavbench: %s\n", message.c_str());
    std::exit(2);
}

// Reads a RIFF/WAVE file with chunks in any order (odd sizes padded). A data size past the end
// of the file (streamed writers leave 0xFFFFFFFF) is cut at the end of the file.
WavData ReadWav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail("cannot open " + path);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        Fail(path + ": not a RIFF/WAVE file");
    WavData wav;
    bool haveFormat = false;
    std::size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const unsigned char* chunk = bytes.data() + pos;
        std::size_t size = Le32(chunk + 4);
        const std::size_t body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || body + size > bytes.size())
                Fail(path + ": short format chunk");
            const unsigned tag = Le16(chunk + 8);
            bool pcm = tag == 1;
            if (tag == 0xFFFE && size >= 40)
                pcm = Le16(chunk + 8 + 24) == 1; // sub-format GUID starts with the PCM tag
            if (!pcm)
                Fail(path + ": not PCM (format tag " + std::to_string(tag) + ")");
            wav.channels = Le16(chunk + 10);
            wav.rate = Le32(chunk + 12);
            wav.bits = Le16(chunk + 22);
            if (wav.bits != 16 || wav.channels == 0)
                Fail(path + ": not 16-bit PCM");
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                Fail(path + ": data chunk before the format chunk");
            if (size > bytes.size() - body)
                size = bytes.size() - body;
            size -= size % (2 * wav.channels); // whole frames only
            wav.values.resize(size / 2);
            std::memcpy(wav.values.data(), bytes.data() + body, size); // little-endian host
            return wav;
        }
        pos = body + size + (size & 1);
    }
    Fail(path + (haveFormat ? ": no data chunk" : ": no format chunk"));
}

void WriteWav(const std::string& path, unsigned rate, unsigned channels,
              const std::vector<std::int16_t>& values)
{
    const std::uint32_t dataBytes = std::uint32_t(values.size() * 2);
    unsigned char header[44];
    auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header[at + i] = (v >> (8 * i)) & 0xFF;
    };
    auto put16 = [&](int at, unsigned v) {
        header[at] = v & 0xFF;
        header[at + 1] = (v >> 8) & 0xFF;
    };
    std::memcpy(header, "RIFF", 4);
    put32(4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, channels);
    put32(24, rate);
    put32(28, rate * channels * 2);
    put16(32, channels * 2);
    put16(34, 16);
    std::memcpy(header + 36, "data", 4);
    put32(40, dataBytes);
    const std::string temp = path + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        out.write(reinterpret_cast<const char*>(values.data()), std::streamsize(dataBytes));
        if (!out.flush())
            Fail("cannot write " + temp);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0)
        Fail("cannot rename " + temp + " to " + path);
}

std::int16_t Clip16(double x)
{
    if (x >= 32767.0)
        return 32767;
    if (x <= -32768.0)
        return -32768;
    return std::int16_t(x);
}

// xorshift64*: the same noise on every machine.
struct Noise {
    std::uint64_t state;
    explicit Noise(std::uint64_t seed) : state(seed) {}
    double Next() // uniform in [-1, 1)
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const std::uint64_t r = state * 0x2545F4914F6CDD1DULL;
        return double(r >> 11) / double(1ULL << 52) - 1.0;
    }
};

// Two tones and a little noise at 48 kHz in 24 bits, for the conversion case.
int Generate24(double seconds, const std::string& path)
{
    const unsigned rate = 48000;
    const std::size_t frames = std::size_t(std::llround(seconds * rate));
    std::vector<unsigned char> data(frames * 6);
    const double pi = 3.14159265358979323846;
    Noise noise(0x3C6EF372FE94F82BULL);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double side[2] = {0.5 * std::sin(2 * pi * 523.25 * t) + 0.05 * noise.Next(),
                                0.5 * std::sin(2 * pi * 3520.0 * t) + 0.05 * noise.Next()};
        for (int c = 0; c < 2; ++c) {
            const auto value = static_cast<std::int32_t>(std::floor(side[c] * 8388607.0));
            for (int b = 0; b < 3; ++b)
                data[6 * i + 3 * c + b] = (static_cast<std::uint32_t>(value) >> (8 * b)) & 0xFF;
        }
    }
    unsigned char header[44];
    auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header[at + i] = (v >> (8 * i)) & 0xFF;
    };
    auto put16 = [&](int at, unsigned v) {
        header[at] = v & 0xFF;
        header[at + 1] = (v >> 8) & 0xFF;
    };
    std::memcpy(header, "RIFF", 4);
    put32(4, std::uint32_t(36 + data.size()));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, rate);
    put32(28, rate * 6);
    put16(32, 6);
    put16(34, 24);
    std::memcpy(header + 36, "data", 4);
    put32(40, std::uint32_t(data.size()));
    const std::string temp = path + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        if (!out.flush())
            Fail("cannot write " + temp);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0)
        Fail("cannot rename " + temp + " to " + path);
    return 0;
}

// Tone plus noise, or a logarithmic sweep plus noise; the peaks pass full scale a little, so
// the inputs hold the extreme values too, and noise makes every low bit vary.
int Generate(const std::string& kind, double seconds, const std::string& path)
{
    if (kind == "tone48k24")
        return Generate24(seconds, path);
    const unsigned rate = 44100;
    const std::size_t frames = std::size_t(std::llround(seconds * rate));
    std::vector<std::int16_t> values(frames * 2);
    const double pi = 3.14159265358979323846;
    if (kind == "tone") {
        Noise noise(0x9E3779B97F4A7C15ULL);
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = double(i) / rate;
            const double left = 0.45 * std::sin(2 * pi * 440.0 * t) +
                                0.30 * std::sin(2 * pi * 1234.5 * t) + 0.30 * noise.Next();
            const double right = 0.60 * std::sin(2 * pi * 660.0 * t) + 0.45 * noise.Next();
            values[2 * i] = Clip16(std::floor(left * 32768.0));
            values[2 * i + 1] = Clip16(std::floor(right * 32768.0));
        }
    } else if (kind == "sweep") {
        Noise noise(0xD1B54A32D192ED03ULL);
        const double f0 = 20.0, f1 = 20000.0;
        const double k = std::log(f1 / f0) / seconds;
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = double(i) / rate;
            const double phase = 2 * pi * f0 * (std::exp(k * t) - 1.0) / k;
            const double left = 0.80 * std::sin(phase) + 0.25 * noise.Next();
            const double right = 0.80 * std::cos(phase) + 0.25 * noise.Next();
            values[2 * i] = Clip16(std::floor(left * 32768.0));
            values[2 * i + 1] = Clip16(std::floor(right * 32768.0));
        }
    } else {
        Fail("unknown input kind " + kind + " (tone or sweep)");
    }
    WriteWav(path, rate, 2, values);
    return 0;
}

int Info(const std::string& path)
{
    const WavData wav = ReadWav(path);
    std::printf("%u %u %u %zu\n", wav.rate, wav.channels, wav.bits, wav.Frames());
    return 0;
}

double Seconds(const timeval& tv)
{
    return double(tv.tv_sec) + double(tv.tv_usec) * 1e-6;
}

// Like /usr/bin/time -f '%e %U %S %M' with microsecond CPU times: wait4 gives the child's
// usage including every descendant it waited for; max RSS is the largest single process.
int Measure(const std::string& resultPath, char** command)
{
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child < 0)
        Fail(std::string("fork: ") + std::strerror(errno));
    if (child == 0) {
        execvp(command[0], command);
        std::fprintf(stderr, "wavbench: cannot run %s: %s\n", command[0], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            Fail(std::string("wait4: ") + std::strerror(errno));
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double wall =
        double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) * 1e-9;
    FILE* result = std::fopen(resultPath.c_str(), "w");
    if (!result)
        Fail("cannot write " + resultPath);
    std::fprintf(result, "%.4f %.4f %.4f %ld\n", wall, Seconds(usage.ru_utime),
                 Seconds(usage.ru_stime), usage.ru_maxrss);
    std::fclose(result);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

void PrintFormat(const char* name, const WavData& wav)
{
    std::printf("%s_rate=%u\n%s_channels=%u\n%s_frames=%zu\n", name, wav.rate, name, wav.channels,
                name, wav.Frames());
}

// Compares B against A over their common length: how many values differ, by how much, and
// where the first difference is.
int Diff(const std::string& pathA, const std::string& pathB)
{
    const WavData a = ReadWav(pathA);
    const WavData b = ReadWav(pathB);
    PrintFormat("a", a);
    PrintFormat("b", b);
    const std::size_t count = std::min(a.values.size(), b.values.size());
    std::size_t differing = 0, plusOne = 0, minusOne = 0, first = 0;
    int maxDiff = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int d = int(b.values[i]) - int(a.values[i]);
        if (d == 0)
            continue;
        if (differing++ == 0)
            first = i;
        plusOne += d == 1;
        minusOne += d == -1;
        maxDiff = std::max(maxDiff, std::abs(d));
    }
    // Values of the longer file past the common length that are not silence.
    std::size_t tailNonzero = 0;
    const std::vector<std::int16_t>& longer = a.values.size() > count ? a.values : b.values;
    for (std::size_t i = count; i < longer.size(); ++i)
        tailNonzero += longer[i] != 0;
    std::printf("compared=%zu\ndiffering=%zu\nmax_diff=%d\nb_minus_a_plus1=%zu\n"
                "b_minus_a_minus1=%zu\nfirst_diff_value=%zu\ntail_values=%zu\n"
                "tail_nonzero=%zu\n",
                count, differing, maxDiff, plusOne, minusOne, differing ? first : 0,
                longer.size() - count, tailNonzero);
    return 0;
}

// Checks OUT against the exact mix x = a*g0 + b*g1 (inputs past their end are silence, and a
// before its delay) under several rounding rules, each clipped to 16 bits, and counts how many
// values each rule gives.
int Rules(const std::string& in0, const std::string& in1, double gain0, double gain1,
          const std::string& outPath, std::size_t delay0Frames)
{
    const WavData b = ReadWav(in1);
    const WavData out = ReadWav(outPath);
    WavData a = ReadWav(in0);
    a.values.insert(a.values.begin(), delay0Frames * a.channels, 0);
    const std::size_t count = out.values.size();
    struct Rule {
        const char* name;
        double (*apply)(double);
        std::size_t matches;
    } rules[] = {
        {"trunc", [](double x) { return std::trunc(x); }, 0},
        {"floor", [](double x) { return std::floor(x); }, 0},
        {"ceil", [](double x) { return std::ceil(x); }, 0},
        {"round_half_up", [](double x) { return std::floor(x + 0.5); }, 0},
        {"round_half_down", [](double x) { return std::ceil(x - 0.5); }, 0},
        {"round_half_away", [](double x) { return std::round(x); }, 0},
        {"round_half_even", [](double x) { return std::nearbyint(x); }, 0},
    };
    // Rules that scale and round each input apart, then add (integer volume stages do this).
    std::size_t floorEach = 0, truncEach = 0;
    std::size_t fractional = 0, padNonzero = 0;
    int maxTruncDiff = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double va = i < a.values.size() ? a.values[i] : 0.0;
        const double vb = i < b.values.size() ? b.values[i] : 0.0;
        const double x = va * gain0 + vb * gain1;
        fractional += x != std::trunc(x);
        if (i >= a.values.size() && out.values[i] != 0)
            ++padNonzero;
        for (Rule& rule : rules)
            rule.matches += Clip16(rule.apply(x)) == out.values[i];
        floorEach += Clip16(std::floor(va * gain0) + std::floor(vb * gain1)) == out.values[i];
        truncEach += Clip16(std::trunc(va * gain0) + std::trunc(vb * gain1)) == out.values[i];
        maxTruncDiff = std::max(maxTruncDiff, std::abs(int(out.values[i]) - Clip16(std::trunc(x))));
    }
    std::printf("values=%zu\nfractional=%zu\nmax_diff_trunc=%d\npast_input0_nonzero=%zu\n", count,
                fractional, maxTruncDiff, padNonzero);
    for (const Rule& rule : rules)
        std::printf("match_%s=%zu\n", rule.name, rule.matches);
    std::printf("match_floor_each=%zu\nmatch_trunc_each=%zu\n", floorEach, truncEach);
    return 0;
}

// Looks for a time shift of one input that makes OUT the exact truncated mix: a host that loses
// or delays the start of one input gives a constant shift. For each candidate, out[i] is checked
// against a[i] and b[i + shift] (shift in frames, on input 1; or on input 0 with input 1 in place)
// until the first mismatch, so wrong candidates cost a value or two each.
int Shift(const std::string& in0, const std::string& in1, double gain0, double gain1,
          const std::string& outPath)
{
    const WavData a = ReadWav(in0);
    const WavData b = ReadWav(in1);
    const WavData out = ReadWav(outPath);
    const long channels = long(out.channels);
    const long count = long(out.values.size());
    auto valueAt = [](const std::vector<std::int16_t>& v, long i) {
        return i >= 0 && i < long(v.size()) ? double(v[std::size_t(i)]) : 0.0;
    };
    // Mismatches over the first `limit` values with input `moved` shifted by `frames`.
    auto mismatches = [&](int moved, long frames, long limit, bool stopAtFirst) {
        const long offset = frames * channels;
        long bad = 0;
        for (long i = 0; i < limit && i < count; ++i) {
            const double va = valueAt(a.values, moved == 0 ? i + offset : i);
            const double vb = valueAt(b.values, moved == 1 ? i + offset : i);
            if (Clip16(va * gain0 + vb * gain1) != out.values[std::size_t(i)]) {
                ++bad;
                if (stopAtFirst)
                    return bad;
            }
        }
        return bad;
    };
    const long maxFrames = long(out.rate) * 30;
    for (int moved = 1; moved >= 0; --moved) {
        for (long frames = -maxFrames; frames <= maxFrames; ++frames) {
            if (frames == 0 || mismatches(moved, frames, 4096, true) != 0)
                continue;
            std::printf("shifted_input=%d\nshift_frames=%ld\nshift_mismatches=%ld\n", moved, frames,
                        mismatches(moved, frames, count, false));
            return 0;
        }
    }
    std::printf("shifted_input=none\n");
    return 0;
}

bool ParseGain(const char* text, double& gain)
{
    char* end = nullptr;
    gain = std::strtod(text, &end);
    return end != text && *end == '\0' && gain >= 0.0 && gain <= 1.0;
}

// The reference mix, with tarnexmix's command line, as a stand-in while the real tool is absent.
int Mix(int argc, char** argv)
{
    double gain0 = 0.5, gain1 = 0.5;
    std::vector<std::string> inputs;
    std::string output;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--gain0" || arg == "--gain1") && i + 1 < argc) {
            if (!ParseGain(argv[++i], arg == "--gain0" ? gain0 : gain1))
                Fail("bad gain " + std::string(argv[i]));
        } else if (arg == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (arg == "--quiet") {
        } else {
            inputs.push_back(arg);
        }
    }
    if (inputs.size() != 2 || output.empty())
        Fail("usage: wavbench mix [--gain0 G] [--gain1 G] [--quiet] IN0 IN1 -o OUT");
    const WavData a = ReadWav(inputs[0]);
    const WavData b = ReadWav(inputs[1]);
    if (a.rate != b.rate || a.channels != b.channels)
        Fail("the inputs differ in format");
    std::vector<std::int16_t> mixed(a.values.size());
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        const double vb = i < b.values.size() ? b.values[i] : 0.0;
        mixed[i] = Clip16(a.values[i] * gain0 + vb * gain1); // conversion truncates toward zero
    }
    WriteWav(output, a.rate, a.channels, mixed);
    return 0;
}

int Agree(const std::string& pathA, const std::string& pathB)
{
    const WavData a = ReadWav(pathA);
    const WavData b = ReadWav(pathB);
    if (a.channels != b.channels || a.rate != b.rate)
        Fail(pathA + " and " + pathB + " differ in format");
    const std::size_t common = std::min(a.values.size(), b.values.size());
    double signal = 0.0, difference = 0.0;
    for (std::size_t i = 0; i < common; ++i) {
        signal += double(a.values[i]) * a.values[i];
        const double d = double(b.values[i]) - a.values[i];
        difference += d * d;
    }
    std::printf("a_frames=%zu\nb_frames=%zu\n", a.Frames(), b.Frames());
    std::printf("difference_db=%.1f\n",
                difference > 0 ? 10.0 * std::log10(difference / signal) : -999.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "gen" && argc == 5)
        return Generate(argv[2], std::atof(argv[3]), argv[4]);
    if (mode == "gen-version" && argc == 2)
        return std::printf("%s\n", kGeneratorVersion) < 0;
    if (mode == "info" && argc == 3)
        return Info(argv[2]);
    if (mode == "measure" && argc >= 4)
        return Measure(argv[2], argv + 3);
    if (mode == "agree" && argc == 4)
        return Agree(argv[2], argv[3]);
    if (mode == "diff" && argc == 4)
        return Diff(argv[2], argv[3]);
    if (mode == "rules" && (argc == 7 || argc == 8))
        return Rules(argv[2], argv[3], std::atof(argv[4]), std::atof(argv[5]), argv[6],
                     argc == 8 ? std::strtoul(argv[7], nullptr, 10) : 0);
    if (mode == "shift" && argc == 7)
        return Shift(argv[2], argv[3], std::atof(argv[4]), std::atof(argv[5]), argv[6]);
    if (mode == "mix")
        return Mix(argc - 2, argv + 2);
    std::fprintf(stderr, "usage: wavbench gen|gen-version|info|measure|agree|diff|rules|shift|mix ...\n"
                         "(see the comment at the top of bench/compare_tools/wavbench.cpp)\n");
    return 2;
}
