// The first-run language and country dialog: each choice stored at once,
// the language applied and sent to the machine, and no country index of -1.
#include "base/IniFile.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "settings/Settings.h"
#include "app/ui/FirstRunDialog.h"
#include "support/TempProgramFolder.h"
#include "UiTestHelpers.h"

#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace qorv {
namespace {

using test::whenModal;

class FirstRunDialog : public test::FullEditionTest {
protected:
    static void choose(QComboBox* combo, int index)
    {
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
    }
    IniFile ini() const { return IniFile(ownIniPath()); }
};

TEST_F(FirstRunDialog, OffersTenLanguagesAndSeventeenCountriesWithNoChoice)
{
    int languages = 0, countries = 0, selected = 0;
    QString lastLanguage, lastCountry;
    whenModal([&](QWidget* w) {
        auto* dlg = static_cast<TDlgSelectLanguaje*>(w);
        languages = dlg->cbIdioma->count();
        countries = dlg->CblPais->count();
        lastLanguage = dlg->cbIdioma->itemText(9);
        lastCountry = dlg->CblPais->itemText(16);
        selected = dlg->cbIdioma->currentIndex() + dlg->CblPais->currentIndex();
        choose(dlg->cbIdioma, 0);
        dlg->Aceptar->click();
    });
    ShowDlgSelectLanguaje(1, nullptr);
    EXPECT_EQ(languages, 10);
    EXPECT_EQ(countries, 17);
    EXPECT_EQ(lastLanguage, QStringLiteral("Deutsche"));
    EXPECT_EQ(lastCountry, QStringLiteral("Deutschland"));
    EXPECT_EQ(selected, -2);
    EXPECT_TRUE(test::logText().contains(QStringLiteral(": BOOT: Execute_Registro_ini")));
}

TEST_F(FirstRunDialog, EachLanguageChoiceIsStoredAppliedAndSent)
{
    QList<int> sent;
    whenModal([&](QWidget* w) {
        auto* dlg = static_cast<TDlgSelectLanguaje*>(w);
        choose(dlg->cbIdioma, 1);
        choose(dlg->cbIdioma, 5);
        choose(dlg->CblPais, 1);
        dlg->Aceptar->click();
    });
    ShowDlgSelectLanguaje(0, [&](int language) { sent.append(language); });
    EXPECT_EQ(sent, (QList<int>{1, 5}));
    EXPECT_EQ(ini().readInteger(QStringLiteral("VERSION"), QStringLiteral("LENGUAJE"), -1), 5);
    EXPECT_EQ(ini().readString(QStringLiteral("VERSION"), QStringLiteral("PAIS")), QStringLiteral("1"));
    EXPECT_EQ(Idioma(), 5);
}

TEST_F(FirstRunDialog, ContinueWithoutACountryKeepsTheCountryAsItWas)
{
    whenModal([&](QWidget* w) {
        auto* dlg = static_cast<TDlgSelectLanguaje*>(w);
        choose(dlg->cbIdioma, 3);
        dlg->Aceptar->click();
    });
    ShowDlgSelectLanguaje(0, nullptr);
    EXPECT_EQ(ini().readInteger(QStringLiteral("VERSION"), QStringLiteral("LENGUAJE"), -1), 3);
    EXPECT_FALSE(ini().hasKey(QStringLiteral("VERSION"), QStringLiteral("PAIS")))
        << "no country chosen must not store PAIS = -1";
    EXPECT_EQ(inikeys::Country.read(), QStringLiteral("0"));
}

TEST_F(FirstRunDialog, CannotBeLeftWithoutAnyChoice)
{
    bool stillOpen = false;
    whenModal([&](QWidget* w) {
        auto* dlg = static_cast<TDlgSelectLanguaje*>(w);
        dlg->Aceptar->click();
        dlg->close();
        dlg->reject();
        stillOpen = dlg->isVisible();
        // Only a country, then the window's close button: allowed now.
        choose(dlg->CblPais, 4);
        dlg->close();
    });
    ShowDlgSelectLanguaje(0, nullptr);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(ini().readString(QStringLiteral("VERSION"), QStringLiteral("PAIS")), QStringLiteral("4"));
    EXPECT_EQ(inikeys::Language.readInt(-1), -1) << "the dialog comes back at the next start";
}

} // namespace
} // namespace qorv
