/*
 * Answers type queries from settings a test can change while other threads ask: one mutex guards
 * the rules, the pattern, the default and the log. Rules and pattern are built before locking, so
 * the lock covers just the store.
 */
#include "TypeAnswers.h"

TypeAnswers::TypeAnswers() = default;
TypeAnswers::~TypeAnswers() = default;

void TypeAnswers::SetDefaultAnswer(HRESULT answer)
{
    std::lock_guard<std::mutex> guard(mutex);
    defaultAnswer = answer;
}

void TypeAnswers::SetAnswer(const AM_MEDIA_TYPE& type, HRESULT answer)
{
    auto rule = std::make_unique<Rule>();
    rule->type.AssignType(type);
    rule->answer = answer;
    std::lock_guard<std::mutex> guard(mutex);
    // Answer takes the first equal rule, so a second answer for the same type has no effect until
    // ClearAnswers.
    rules.push_back(std::move(rule));
}

void TypeAnswers::SetPattern(const AM_MEDIA_TYPE& newPattern, HRESULT refusal)
{
    auto record = std::make_unique<MediaTypeRecord>();
    record->AssignType(newPattern);
    std::lock_guard<std::mutex> guard(mutex);
    pattern = std::move(record);
    patternRefusal = refusal;
}

void TypeAnswers::ClearAnswers()
{
    // The log stays; patternRefusal may keep its old value because it is read only while a pattern
    // is set.
    std::lock_guard<std::mutex> guard(mutex);
    rules.clear();
    pattern.reset();
    defaultAnswer = S_OK;
}

HRESULT TypeAnswers::Answer(const AM_MEDIA_TYPE& type)
{
    std::lock_guard<std::mutex> guard(mutex);
    // Logged before deciding, so refused types and repeats count too.
    asked.push_back(type.subtype);
    for (const auto& rule : rules) {
        if (rule->type.EqualsType(type)) {
            return rule->answer;
        }
    }
    if (pattern && !MatchesType(type, *pattern)) {
        return patternRefusal;
    }
    return defaultAnswer;
}

std::vector<GUID> TypeAnswers::AskedSubtypes() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return asked;
}

size_t TypeAnswers::AskedCount() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return asked.size();
}

void TypeAnswers::ClearLog()
{
    std::lock_guard<std::mutex> guard(mutex);
    asked.clear();
}
