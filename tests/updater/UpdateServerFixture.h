#pragma once
// A program folder with an update server on 127.0.0.1: the three servers
// of Qorv.ini are folders /s1/, /s2/ and /s3/ of one loopback HTTPS server
// whose certificate the test trusts (a plain-http server is the test's own
// choice), and the test says what each serves. Packages are served with
// their SHA-256 in the version list unless the test leaves it out.
#include "base/IniFile.h"
#include "base/Log.h"
#include "settings/UpdateCheck.h"
#include "settings/UpdateCheckPrompterFake.h"
#include "support/TempProgramFolder.h"
#include "support/http/LoopbackHttpServer.h"
#include "support/http/ThrowawayCertificate.h"
#include "updater/UpdaterState.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

namespace qorv::test {

class UpdateServerTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        LogSetEnabled(true);
        resetChosenUpdateServer();
        updaterRunState() = UpdaterRunState();
        updaterRunState().prompter = &prompter;
        for (int i = 1; i <= 3; ++i)
            setShared(QStringLiteral("UPDSERVER%1").arg(i), server.url(QStringLiteral("/s%1/").arg(i)));
    }
    void TearDown() override
    {
        updaterRunState().prompter = nullptr;
        LogSetEnabled(false);
    }

    void setShared(const QString& key, const QString& value)
    {
        IniFile(folder.file(QStringLiteral("Qorv.ini"))).writeString(QStringLiteral("VERSION"), key, value);
    }
    void setIni(const QString& file, const QString& key, const QString& value)
    {
        IniFile(folder.file(file)).writeString(QStringLiteral("VERSION"), key, value);
    }
    QString readIni(const QString& file, const QString& key) const
    {
        return IniFile(folder.file(file)).readString(QStringLiteral("VERSION"), key);
    }

    // The base folder of server `n` on the stable channel.
    static QString base(int n, bool beta = false)
    {
        return QStringLiteral("/s%1/%2").arg(n).arg(beta ? QStringLiteral("Qorv_BETA/") : QStringLiteral("Qorv/"));
    }

    // Serves update.ini with these versions and the checksums of the
    // packages served so far (unless `withChecksums` is false).
    void serveVersions(const QMap<QString, QString>& versions, const QString& folder = base(1),
                       bool withChecksums = true)
    {
        QByteArray text = "[VERSION]\r\n";
        for (auto it = versions.begin(); it != versions.end(); ++it)
            text += (it.key() + '=' + it.value()).toUtf8() + "\r\n";
        if (withChecksums && !checksums.isEmpty()) {
            text += "[SHA256]\r\n";
            for (auto it = checksums.begin(); it != checksums.end(); ++it)
                text += (it.key() + '=' + it.value()).toUtf8() + "\r\n";
        }
        server.serve(folder + QStringLiteral("update.ini"), text, "text/plain");
    }
    // Serves a package and remembers its checksum under its name without
    // the extension.
    void servePackage(const QString& name, const QByteArray& bytes, const QString& folder = base(1))
    {
        server.serve(folder + name, bytes);
        checksums[name.left(name.lastIndexOf('.'))] = QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }
    QStringList updateFolderFiles() const
    {
        return QDir(folder.file(QStringLiteral("UPDATE"))).entryList(QDir::Files, QDir::Name);
    }

    ThrowawayCertificate cert = makeThrowawayCertificate();
    TrustedCertificate trusted{cert.certificate};
    LoopbackHttpServer server{cert.certificate, cert.key};
    RecordingPrompter prompter;
    QMap<QString, QString> checksums;
};

} // namespace qorv::test
