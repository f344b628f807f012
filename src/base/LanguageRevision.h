#pragma once

#include <QtGlobal>

#include <utility>

namespace qorv {

// Changes whenever the texts Lng returns may have changed (another
// language, list or entry): what keeps such texts compares it.
quint64 languageTextsRevision();

// A value made of translated texts, made again only when they may have
// changed: for texts shown at every report or blister of a run. Keep one
// per thread (thread_local), as the language lookup is shared.
template <typename T>
class KeptForLanguage {
public:
    template <typename Make>
    const T& get(Make&& make)
    {
        const quint64 now = languageTextsRevision();
        if (m_revision != now) {
            m_value = std::forward<Make>(make)();
            m_revision = now;
        }
        return m_value;
    }

private:
    quint64 m_revision = ~quint64(0);
    T m_value{};
};

} // namespace qorv
