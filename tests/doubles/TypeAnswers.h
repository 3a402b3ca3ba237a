#ifndef TARNEX_TESTS_DOUBLES_TYPEANSWERS_H
#define TARNEX_TESTS_DOUBLES_TYPEANSWERS_H

#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <memory>
#include <mutex>
#include <vector>

#include "MediaTypeRecord.h"

// How a test pin answers AcceptsType, type by type, and the types it was asked about in order.
// An answer set for an equal type wins; then, with a pattern set, a type not matching it gets
// patternRefusal; every other type gets defaultAnswer.
class TypeAnswers {
public:
    TypeAnswers();
    ~TypeAnswers();
    TypeAnswers(const TypeAnswers&) = delete;
    TypeAnswers& operator=(const TypeAnswers&) = delete;

    void SetDefaultAnswer(HRESULT answer);
    void SetAnswer(const AM_MEDIA_TYPE& type, HRESULT answer);
    // GUID_NULL fields of the pattern stand for any value.
    void SetPattern(const AM_MEDIA_TYPE& pattern, HRESULT refusal = VFW_E_TYPE_NOT_ACCEPTED);
    void ClearAnswers();

    // Logs the type and gives its answer.
    HRESULT Answer(const AM_MEDIA_TYPE& type);
    // Subtypes of the types asked about since the last ClearLog, in order.
    std::vector<GUID> AskedSubtypes() const;
    size_t AskedCount() const;
    void ClearLog();

private:
    struct Rule {
        MediaTypeRecord type;
        HRESULT answer;
    };
    mutable std::mutex mutex;
    HRESULT defaultAnswer = S_OK;
    std::vector<std::unique_ptr<Rule>> rules;
    std::unique_ptr<MediaTypeRecord> pattern;
    HRESULT patternRefusal = VFW_E_TYPE_NOT_ACCEPTED;
    std::vector<GUID> asked;
};

#endif
