// Names and meanings of the result codes a filter graph gives, for tarnexmix's error messages.
// The platform's message tables do not describe the streaming codes everywhere.
#ifndef TARNEXMIX_RESULTNAMES_H
#define TARNEXMIX_RESULTNAMES_H

#include <cstdint>
#include <string>

// "VFW_E_CANNOT_CONNECT" and what it means, or null for a code not in the table.
const char* ResultName(std::uint32_t code);
const char* ResultMeaning(std::uint32_t code);

// "0x80040217 (VFW_E_CANNOT_CONNECT: no way to connect these pins was found)"; for a code not
// in the table "0x80070005" followed by " (systemText)" when systemText is not empty.
std::string DescribeResult(std::uint32_t code, const std::string& systemText);

#endif
