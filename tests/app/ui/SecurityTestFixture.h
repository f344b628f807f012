#pragma once
// A program folder with the databases built from the schema, the data
// module open on them and the password policy installed (with cheap hashes),
// for the tests of the login, password and users dialogs.
#include "UiTestHelpers.h"
#include "app/ui/LoginDialog.h"
#include "base/ProgramFolder.h"
#include "base/TextCipher.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/SecurityStore.h"
#include "settings/PasswordHash.h"
#include "settings/Seguridad.h"
#include "support/TempProgramFolder.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace qorv::test {

class SecurityUiTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        setExecutableNameOverride(QStringLiteral("Qorv"));
        dm = std::make_unique<TDM>();
        dm->setErrorDialog([this](const QString& text) { dbErrors.append(text); });
        ASSERT_EQ(dm->Open(), OpenStatus::Opened) << dbErrors.join('|').toStdString();
        setSeguridad(nullptr);
        policy = installSeguridad(*dm);
        policy->setHashIterations(1000);
    }
    void TearDown() override
    {
        setSeguridad(nullptr);
        dm.reset();
        setExecutableNameOverride(QString());
    }

    int addUser(const QString& username, const QString& clear, int perfil, const QVariantMap& more = {},
                bool legacy = false)
    {
        QVariantMap v{{QStringLiteral("Nombre"), username.toUpper()},
                      {QStringLiteral("username"), username},
                      {QStringLiteral("password"), legacy ? CifrarTexto(clear) : hashPassword(clear, 1000)},
                      {QStringLiteral("idPerfil"), perfil},
                      {QStringLiteral("iSupUser"), 0},
                      {QStringLiteral("FecPassword"), QDateTime::currentDateTime()},
                      {QStringLiteral("iLock"), 0},
                      {QStringLiteral("IActiv"), 1}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            v.insert(it.key(), it.value());
        return int(insertRow(dm->mainDb(), DatabaseKind::Main, QStringLiteral("Usuario"), v));
    }
    QVariant userValue(const QString& username, const QString& column)
    {
        return dm->fgleerdato(QStringLiteral("SELECT \"%1\" FROM Usuario WHERE username = :u").arg(column),
                              {{QStringLiteral("u"), username}});
    }
    // "user|RESULT" per access-log row, oldest first.
    QStringList accessLog()
    {
        QStringList out;
        for (const auto& r : dm->rows(QStringLiteral("SELECT Username, Resultado, Operacion, refPaciente "
                                                     "FROM LOPD_Auditoria ORDER BY IdAudit")))
            out << r.value(QStringLiteral("Username")).toString() + QLatin1Char('|')
                    + r.value(QStringLiteral("Resultado")).toString();
        return out;
    }

    // The login as the tests open it: the program's end is only recorded.
    LoginOptions loginOptions()
    {
        return {[this] { applicationEnded = true; }};
    }

    std::unique_ptr<TDM> dm;
    TSeguridad* policy = nullptr;
    QStringList dbErrors;
    bool applicationEnded = false;
};

// Reads the text of the next message dialog and answers it: the accept
// button, or (for a question) `yes` false presses the other one.
inline void answerNextMessage(QString* text, bool yes = true)
{
    whenModal([text, yes](QWidget* dlg) {
        if (auto* l = dlg->findChild<QLabel*>(QStringLiteral("Text")))
            *text = l->text();
        auto* b = dlg->findChild<QPushButton*>(yes ? QStringLiteral("lblAceptar") : QStringLiteral("Label1"));
        if (b)
            b->click();
        else
            dlg->close();
    });
}

} // namespace qorv::test
