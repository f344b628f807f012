#pragma once
// The program's preferences for a test, without a database: every field at
// its default but the keys given (set by name as loading would), installed
// as `Preferences` while this lives.
#include "settings/Preferences.h"

#include <QHash>
#include <QMap>

namespace qorv::test {

class ScopedPreferences {
public:
    template <class Map>
    explicit ScopedPreferences(const Map& values)
        : m_previous(Preferences)
    {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            m_preferences.setValueText(it.key(), it.value());
        Preferences = &m_preferences;
    }
    ~ScopedPreferences() { Preferences = m_previous; }
    ScopedPreferences(const ScopedPreferences&) = delete;
    ScopedPreferences& operator=(const ScopedPreferences&) = delete;

private:
    TPreferences m_preferences{TPreferences::DefaultsOnly{}};
    TPreferences* m_previous;
};

} // namespace qorv::test
