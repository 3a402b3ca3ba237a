#ifndef TARNEX_TESTS_GRAPH_WAVFILE_H
#define TARNEX_TESTS_GRAPH_WAVFILE_H

#include <windows.h>
#include <mmreg.h>

#include <cstdint>
#include <string>
#include <vector>

// A PCM WAV file the test writes into the temporary folder and deletes when it goes.
class WavFile {
public:
    WavFile(const WAVEFORMATEX& format, const std::vector<int16_t>& values);
    ~WavFile();
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    // Empty when the file could not be written.
    const std::wstring& Path() const { return path; }

private:
    std::wstring path;
};

#endif
