#pragma once
// A machine link and an uploader that record every call in one shared
// journal, so a test can check the order of logins, copies and orders.
#include "machine/MachineSoftwareLink.h"
#include "machine/Uploader.h"

#include <QSet>
#include <QStringList>

#include <functional>

namespace qorv::test {

struct Journal {
    QStringList events;
};

class FakeMachineLink : public MachineLink {
public:
    explicit FakeMachineLink(Journal& j)
        : journal(j)
    {
    }

    bool hasMachine() const override { return connected; }
    QString machineAddress() const override { return QStringLiteral("127.0.0.1"); }
    bool requestInfo(TDispenser::MachineInfo& out) override
    {
        ++infoRequests;
        if (!answers)
            return false;
        out = info;
        if (emptyBoardIdAnswers > 0) {
            --emptyBoardIdAnswers;
            out.idDigi.clear();
        }
        return true;
    }
    bool requestVersion(QString& v) override
    {
        if (!answers || versionText.isEmpty())
            return false;
        v = versionText;
        if (versionAfterPolls >= 0 && ++versionPolls > versionAfterPolls)
            v = newVersionText;
        return true;
    }
    bool requestStatus(enum_DispenserMode& m) override
    {
        if (!answers)
            return false;
        m = busyPolls > 0 ? (--busyPolls, dm_Charging) : dm_init;
        return true;
    }
    enum_DispenserMode heldMode() const override { return held; }
    void storeSoftVersion(double v) override { softVersion = v; }
    void storeVuPC(double v) override { vuPC = v; }
    void storeSecurityLevel(int l) override { level = l; }
    void sendUpdateSystem() override { journal.events << QStringLiteral("order UPDATESYSTEM;|"); }
    void pauseMs(int) override {}

    // Sets the information record: board id, version, security level.
    void machine(const QString& verUPc, const QString& nivSeg)
    {
        info.idDigi = QStringLiteral("D1");
        info.verPic = QStringLiteral("P1");
        info.ver_uPc = verUPc;
        info.NivSeg = nivSeg;
    }

    Journal& journal;
    bool connected = true;
    bool answers = true;
    TDispenser::MachineInfo info;
    int emptyBoardIdAnswers = 0;
    int infoRequests = 0;
    QString versionText; // "" : the machine gives no version text
    QString newVersionText;
    int versionAfterPolls = -1; // after this many version requests the new text comes
    int versionPolls = 0;
    int busyPolls = 0; // status answers that say "not waiting"
    enum_DispenserMode held = dm_init;
    double softVersion = -1, vuPC = -1;
    int level = -1;
};

class RecordingUploader : public Uploader {
public:
    RecordingUploader(Journal& j, QString name)
        : journal(j)
        , prefix(std::move(name))
    {
    }

    UploadResult login(const QString& host, const QString& user, const QString& password) override
    {
        journal.events << prefix + QStringLiteral(" login ") + user + QLatin1Char('/') + password;
        if (loginStatus != UploadResult::Status::Ok)
            return {loginStatus, QStringLiteral("fake")};
        if (!accepted.contains(user + QLatin1Char('/') + password))
            return {UploadResult::Status::LoginRefused, QStringLiteral("fake refusal")};
        return UploadResult::success();
    }
    UploadResult upload(const QString& host, const QString& user, const QString& password, const QString& remotePath,
                        const QString& localFile) override
    {
        journal.events << prefix + QStringLiteral(" upload ") + user + QLatin1Char(' ') + remotePath;
        if (onUpload)
            onUpload();
        return {uploadStatus, QStringLiteral("fake")};
    }

    Journal& journal;
    QString prefix;
    QSet<QString> accepted; // "user/password"
    UploadResult::Status loginStatus = UploadResult::Status::Ok; // another value: every login fails so
    UploadResult::Status uploadStatus = UploadResult::Status::Ok;
    std::function<void()> onUpload; // what the user does while the copy runs
};

} // namespace qorv::test
