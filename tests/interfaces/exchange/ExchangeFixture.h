#pragma once
// A database from the real schema with the preferences loaded and a
// pharmacist (an administrator) logged in.
#include "base/db/Database.h"
#include "settings/Preferences.h"
#include "support/data/DataFixture.h"

namespace qorv::test {

class ExchangeTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
        addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
        addUser(QStringLiteral("AUXILIAR"), QStringLiteral("aux"), 0);
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
    }
    void TearDown() override
    {
        FreePreferences();
        DataModuleTest::TearDown();
    }
    std::vector<QVariantMap> rows(const QString& sql, const QVariantMap& p = {}) { return dm->rows(sql, p); }
    QVariant value(const QString& sql, const QVariantMap& p = {}) { return dm->fgleerdato(sql, p); }
};

} // namespace qorv::test
