/*
 * Looks result codes up in a fixed table and formats them for error messages. The public functions
 * share Find, a linear search over a short list that is needed only when something is reported.
 * DescribeResult prefers the table's wording and falls back to the caller's system text, so a code
 * the table lacks still shows its number.
 */
#include "ResultNames.h"

#include <cstdio>

namespace {

struct KnownResult {
    // Unsigned, so that codes with the top bit set compare equal to the literals below; a signed
    // HRESULT is cast before the lookup.
    std::uint32_t code;
    const char* name;
    const char* meaning;
};

// The order has no effect on the result as long as each code appears once; of two entries with one
// code, Find would return the first. Codes starting with 0x8007 wrap a Win32 error in their low 16
// bits: 0x8007007E holds 126, ERROR_MOD_NOT_FOUND.
constexpr KnownResult kKnownResults[] = {
    {0x00000001, "S_FALSE", "the call did only part of its work"},
    {0x00000103, "TARNEX_S_OFFSET_TOO_LARGE", "the input holds less audio than asked to drop"},
    {0x80004001, "E_NOTIMPL", "not implemented"},
    {0x80004002, "E_NOINTERFACE", "the object lacks the interface asked for"},
    {0x80004003, "E_POINTER", "a pointer was missing"},
    {0x80004005, "E_FAIL", "unspecified failure"},
    {0x8000FFFF, "E_UNEXPECTED", "unexpected failure"},
    {0x80040111, "CLASS_E_CLASSNOTAVAILABLE", "the DLL does not provide this class"},
    {0x80040154, "REGDB_E_CLASSNOTREG", "the class is not registered"},
    {0x80040200, "VFW_E_INVALIDMEDIATYPE", "the media type is not valid"},
    {0x80040204, "VFW_E_ALREADY_CONNECTED", "the pin is already connected"},
    {0x80040205, "VFW_E_FILTER_ACTIVE", "the filter is active"},
    {0x80040207, "VFW_E_NO_ACCEPTABLE_TYPES", "the pins have no media type in common"},
    {0x80040208, "VFW_E_INVALID_DIRECTION", "both pins have the same direction"},
    {0x80040209, "VFW_E_NOT_CONNECTED", "the pin is not connected"},
    {0x8004020A, "VFW_E_NO_ALLOCATOR", "no sample allocator was agreed"},
    {0x8004020B, "VFW_E_RUNTIME_ERROR", "a run-time error occurred"},
    {0x8004020C, "VFW_E_BUFFER_NOTSET", "no buffer space has been set"},
    {0x80040211, "VFW_E_NOT_COMMITTED", "the allocator is not committed"},
    {0x80040212, "VFW_E_SIZENOTSET", "the allocator's buffer size is not set"},
    {0x80040213, "VFW_E_NO_CLOCK", "no clock is set"},
    {0x80040216, "VFW_E_NOT_FOUND", "the object was not found"},
    {0x80040217, "VFW_E_CANNOT_CONNECT", "no way to connect these pins was found"},
    {0x80040224, "VFW_E_NOT_STOPPED", "the filter is not stopped"},
    {0x80040227, "VFW_E_WRONG_STATE", "the operation is not possible in this state"},
    {0x8004022A, "VFW_E_TYPE_NOT_ACCEPTED", "the media type was not accepted"},
    {0x8004022E, "VFW_E_TIMEOUT", "the operation timed out"},
    {0x80040248, "VFW_E_INVALID_MEDIA_TYPE", "the media type is not valid for this pin"},
    {0x8004025F, "VFW_E_NOT_IN_GRAPH", "the filter is not in the graph"},
    {0x8007000E, "E_OUTOFMEMORY", "out of memory"},
    {0x80070057, "E_INVALIDARG", "an argument is not valid"},
    {0x8007007E, "ERROR_MOD_NOT_FOUND", "a DLL was not found"},
    {0x800700C1, "ERROR_BAD_EXE_FORMAT",
     "not a DLL for this program (a 64-bit tarnexmix needs the 64-bit DLL, a 32-bit one the 32-bit "
     "DLL)"},
};

// The pointer leads into the constant table, so it stays valid for the whole run and must not be
// freed. S_OK has no entry and gives null.
const KnownResult* Find(std::uint32_t code)
{
    for (const KnownResult& known : kKnownResults) {
        if (known.code == code) {
            return &known;
        }
    }
    return nullptr;
}

} // namespace

// Callers must test for null before making a std::string of the result.
const char* ResultName(std::uint32_t code)
{
    const KnownResult* const known = Find(code);
    return known != nullptr ? known->name : nullptr;
}

const char* ResultMeaning(std::uint32_t code)
{
    const KnownResult* const known = Find(code);
    return known != nullptr ? known->meaning : nullptr;
}

std::string DescribeResult(std::uint32_t code, const std::string& systemText)
{
    // Ten characters and the terminator fit. The zero padding keeps small codes at full width: 1
    // becomes "0x00000001".
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    std::string text = hex;
    if (const KnownResult* const known = Find(code)) {
        text += std::string(" (") + known->name + ": " + known->meaning + ")";
    } else if (!systemText.empty()) {
        text += " (" + systemText + ")";
    }
    return text;
}
