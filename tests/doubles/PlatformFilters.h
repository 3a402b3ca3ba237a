#ifndef TARNEX_TESTS_PLATFORMFILTERS_H
#define TARNEX_TESTS_PLATFORMFILTERS_H

#include <windows.h>

// Class identifiers of platform filters that the cross toolchain's SDK headers do not declare.
// {D51BD5A1-7548-11CF-A520-0080C77EF58A}
constexpr CLSID CLSID_WaveParserFilter = {
    0xd51bd5a1, 0x7548, 0x11cf, {0xa5, 0x20, 0x00, 0x80, 0xc7, 0x7e, 0xf5, 0x8a}};
// {C1F400A0-3F08-11D3-9F0B-006008039E37}
constexpr CLSID CLSID_SampleGrabberFilter = {
    0xc1f400a0, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
// {C1F400A4-3F08-11D3-9F0B-006008039E37}
constexpr CLSID CLSID_NullRendererFilter = {
    0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

#endif
