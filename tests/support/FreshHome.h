#pragma once
// Each test program runs as on a fresh machine: HOME and the XDG folders
// point at an empty folder of its own, so that nothing a developer's desktop
// keeps there (Qt's file dialog history and sizes, a trash, caches) reaches
// a test, and no test leaves anything there for the next.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace qorv::test {

// Made before the application object; the folder goes when it goes.
class FreshHome {
public:
    FreshHome()
    {
        if (!m_dir.isValid())
            return;
        const QDir home(m_dir.path());
        const auto point = [&home](const char* variable, const char* sub) {
            const QString path = QDir::cleanPath(home.filePath(QString::fromLatin1(sub)));
            QDir().mkpath(path);
            qputenv(variable, QFile::encodeName(path));
        };
        point("HOME", ".");
        point("XDG_CONFIG_HOME", ".config");
        point("XDG_DATA_HOME", ".local/share");
        point("XDG_CACHE_HOME", ".cache");
        point("XDG_STATE_HOME", ".local/state");
    }
    FreshHome(const FreshHome&) = delete;
    FreshHome& operator=(const FreshHome&) = delete;

private:
    QTemporaryDir m_dir;
};

} // namespace qorv::test
