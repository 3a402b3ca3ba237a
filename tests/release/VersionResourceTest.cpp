// The version resources of the built files read back, through the platform's version functions,
// as the project's version, with the names a host, an installer or a crash report shows.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuiltPath.h"
#include "ClassTable.h"

namespace {

std::wstring Wide(const char* text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], length);
    // The length counts the terminator, which a wstring would keep as a character: "abc" gives 4
    // and is cut to 3. Left in, it would make equal texts compare unequal.
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}

// Reads a file's whole version resource once, on construction, and answers queries from that copy.
// Present must be true before Fixed or String is called, as neither checks for an empty block.
class VersionInfo {
public:
    explicit VersionInfo(const std::wstring& path)
    {
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
        if (size != 0) {
            data.resize(size);
            if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) {
                // Emptied again, so that Present does not take the zero-filled buffer for a
                // resource.
                data.clear();
            }
        }
    }
    bool Present() const { return !data.empty(); }

    // The result points into this object's data and lives no longer than the object. It is null
    // when the fixed block is absent or too short.
    const VS_FIXEDFILEINFO* Fixed() const
    {
        void* block = nullptr;
        UINT length = 0;
        return VerQueryValueW(data.data(), L"\\", &block, &length) &&
                       length >= sizeof(VS_FIXEDFILEINFO)
                   ? static_cast<const VS_FIXEDFILEINFO*>(block)
                   : nullptr;
    }

    // The string of that name in the file's first language, as "Translation" names it.
    std::wstring String(const wchar_t* name) const
    {
        void* block = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &block, &length) ||
            length < 4) {
            return L"(no translation)";
        }
        const WORD* const translation = static_cast<const WORD*>(block);
        wchar_t query[128];
        // Both numbers are written as four hex digits: language 0x0409 with code page 0x04b0 gives
        // \StringFileInfo\040904b0\FileVersion.
        swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation[0], translation[1],
                 name);
        if (!VerQueryValueW(data.data(), query, &block, &length) || length == 0) {
            // A marker instead of an empty string, so that a failed comparison shows what was
            // wrong.
            return L"(absent)";
        }
        return static_cast<const wchar_t*>(block);
    }

private:
    // Must not change size after construction, since pointers from Fixed lead into it.
    mutable std::vector<BYTE> data;
};

struct BuiltFile {
    const char* unixPath;
    // Serves as the expected OriginalFilename and as the name shown in failure traces.
    const wchar_t* fileName;
    DWORD fileType;
};

const BuiltFile builtFiles[] = {
    {TARNEX_DLL_PATH, L"tarnexmixer.dll", VFT_DLL},
    {TARNEX_TOOL_PATH, L"tarnexmix.exe", VFT_APP},
    {TARNEX_TONE_PATH, L"tarnextone.exe", VFT_APP},
    {TARNEX_HOST_EXAMPLE_PATH, L"HostExample.exe", VFT_APP},
};

TEST(VersionResource, EveryShippedFileCarriesTheProjectVersion)
{
    // MAKELONG takes the low word first. Version 1.2.3 gives 0x00010002 here and 0x00030000 below,
    // its fourth part being 0.
    const DWORD expectedHigh = MAKELONG(TARNEX_VERSION_MINOR, TARNEX_VERSION_MAJOR);
    const DWORD expectedLow = MAKELONG(0, TARNEX_VERSION_PATCH);
    for (const BuiltFile& file : builtFiles) {
        SCOPED_TRACE(file.fileName);
        const VersionInfo info(BuiltPath(file.unixPath));
        // A failed ASSERT ends the whole test, the remaining files included, because the queries
        // below need the resource.
        ASSERT_TRUE(info.Present()) << "no version resource";
        const VS_FIXEDFILEINFO* const fixed = info.Fixed();
        ASSERT_NE(nullptr, fixed);
        EXPECT_EQ(VS_FFI_SIGNATURE, fixed->dwSignature);
        EXPECT_EQ(expectedHigh, fixed->dwFileVersionMS);
        EXPECT_EQ(expectedLow, fixed->dwFileVersionLS);
        EXPECT_EQ(expectedHigh, fixed->dwProductVersionMS);
        EXPECT_EQ(expectedLow, fixed->dwProductVersionLS);
        EXPECT_EQ(file.fileType, fixed->dwFileType);
        // Only the flags that the mask marks as valid count.
        EXPECT_EQ(0u, fixed->dwFileFlags & fixed->dwFileFlagsMask) << "no debug or private flags";

        EXPECT_EQ(Wide(TARNEX_VERSION), info.String(L"FileVersion"));
        EXPECT_EQ(Wide(TARNEX_VERSION), info.String(L"ProductVersion"));
        EXPECT_EQ(Wide(TARNEX_PRODUCT_NAME), info.String(L"ProductName"));
        EXPECT_EQ(file.fileName, info.String(L"OriginalFilename"));
        EXPECT_NE(L"(absent)", info.String(L"FileDescription"));
    }
}

// The DLL describes itself with the filter's friendly name, the one its registration writes.
TEST(VersionResource, TheDllIsDescribedByTheFiltersFriendlyName)
{
    const VersionInfo info(BuiltPath(TARNEX_DLL_PATH));
    ASSERT_TRUE(info.Present());
    // Guards the reading of entry 0 below.
    ASSERT_GE(classTableCount, 1);
    // The table is held to the literal name first and the resource then to the table, so a change
    // made to both alike still fails.
    EXPECT_EQ(std::wstring(L"TARNEX Pellanor Filter"), classTable[0].name);
    EXPECT_EQ(classTable[0].name, info.String(L"FileDescription"));
}

} // namespace
