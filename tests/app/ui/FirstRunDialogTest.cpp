// The first-run language and country dialog: each choice stored at once,
// the language applied and sent to the machine, and no country index of -1.
#include "UiTestHelpers.h"
#include "app/ui/FirstRunDialog.h"
#include "base/IniFile.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "settings/Settings.h"
#include "support/TempProgramFolder.h"

#include <QComboBox>
#include <QLabel>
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
    // The language file holds texts of Portuguese, French, English, Italian
    // and Czech; none of German or of the Spanish of Chile and Colombia.
    static void languageFileWithTexts()
    {
        Lenguaje()->addEntry(QStringLiteral("CAPTION_SI=SI|SIM|OUI|YES|SI||ANO|||"));
    }
};

// Nine languages by name (no "-" entry: language 5 has no name of its own)
// and seventeen countries, none chosen.
TEST_F(FirstRunDialog, OffersNineNamedLanguagesAndSeventeenCountriesWithNoChoice)
{
    int countries = 0, selected = 0;
    QStringList languages;
    QList<int> indices;
    QString lastCountry;
    whenModal([&](QWidget* w) {
        auto* dlg = static_cast<TDlgSelectLanguaje*>(w);
        for (int i = 0; i < dlg->cbIdioma->count(); ++i) {
            languages << dlg->cbIdioma->itemText(i);
            indices << dlg->cbIdioma->itemData(i).toInt();
        }
        countries = dlg->CblPais->count();
        lastCountry = dlg->CblPais->itemText(16);
        selected = dlg->cbIdioma->currentIndex() + dlg->CblPais->currentIndex();
        choose(dlg->cbIdioma, 0);
        dlg->Aceptar->click();
    });
    ShowDlgSelectLanguaje(1, nullptr);
    EXPECT_EQ(languages,
              (QStringList{QStringLiteral("Castellano"), QStringLiteral("Português"), QStringLiteral("Française"),
                           QStringLiteral("English"), QStringLiteral("Italiano"), QStringLiteral("Ceský"),
                           QStringLiteral("Castellano - Chile"), QStringLiteral("Castellano - Colombia"),
                           QStringLiteral("Deutsche")}));
    EXPECT_EQ(indices, (QList<int>{0, 1, 2, 3, 4, 6, 7, 8, 9}));
    EXPECT_EQ(countries, 17);
    EXPECT_EQ(lastCountry, QStringLiteral("Deutschland"));
    EXPECT_EQ(selected, -2);
    EXPECT_TRUE(test::logText().contains(QStringLiteral(": BOOT: Execute_Registro_ini")));
}

TEST_F(FirstRunDialog, EachLanguageChoiceIsStoredAppliedAndSent)
{
    languageFileWithTexts();
    QList<int> sent;
    whenModal([&](QWidget* w) {
        auto* dlg = static_cast<TDlgSelectLanguaje*>(w);
        choose(dlg->cbIdioma, 1);
        choose(dlg->cbIdioma, 5); // Ceský
        choose(dlg->CblPais, 1);
        dlg->Aceptar->click();
    });
    ShowDlgSelectLanguaje(0, [&](int language) { sent.append(language); });
    EXPECT_EQ(sent, (QList<int>{1, 6}));
    EXPECT_EQ(ini().readInteger(QStringLiteral("VERSION"), QStringLiteral("LENGUAJE"), -1), 6);
    EXPECT_EQ(ini().readString(QStringLiteral("VERSION"), QStringLiteral("PAIS")), QStringLiteral("1"));
    EXPECT_EQ(Idioma(), 6);
}

// A language the language file has no texts in is refused as IDIOMA
// refuses it, saying so: nothing is stored, applied or sent, and the list
// shows the language last taken.
TEST_F(FirstRunDialog, ALanguageWithoutTextsIsRefusedSayingSo)
{
    languageFileWithTexts();
    QList<int> sent;
    QString said;
    int shownAfter = -2;
    whenModal([&](QWidget* w) {
        auto* dlg = static_cast<TDlgSelectLanguaje*>(w);
        choose(dlg->cbIdioma, 3); // English: taken
        whenModal([&](QWidget* message) {
            for (const QLabel* l : message->findChildren<QLabel*>())
                said += l->text() + u' ';
            message->close();
        });
        choose(dlg->cbIdioma, 8); // Deutsche: no texts
        shownAfter = dlg->cbIdioma->currentIndex();
        dlg->Aceptar->click();
    });
    ShowDlgSelectLanguaje(0, [&](int language) { sent.append(language); });
    EXPECT_TRUE(said.contains(QStringLiteral("NO TIENE TEXTOS EN DEUTSCHE"))) << said.toStdString();
    EXPECT_EQ(sent, QList<int>{3});
    EXPECT_EQ(shownAfter, 3);
    EXPECT_EQ(ini().readInteger(QStringLiteral("VERSION"), QStringLiteral("LENGUAJE"), -1), 3);
    EXPECT_EQ(Idioma(), 3);
}

TEST_F(FirstRunDialog, ContinueWithoutACountryKeepsTheCountryAsItWas)
{
    languageFileWithTexts();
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
