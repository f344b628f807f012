/*
 * Builds and runs the modal choice of language and country. The constructor makes and names the
 * widgets, lets the base form finish them and leaves both lists unchosen. From then on a pick in
 * either list is stored at once, so closing the dialog undoes nothing. Until one of the two lists
 * has a choice, the button, reject and the close event all leave the dialog open. The show routine
 * adds the German entries before it runs the dialog.
 */
#include "app/ui/FirstRunDialog.h"

#include "app/ui/LanguageChoice.h"
#include "base/Language.h"
#include "base/Log.h"
#include "settings/Settings.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorv {

TDlgSelectLanguaje::TDlgSelectLanguaje(QWidget* parent)
    : TQorvDlgForm(parent)
{
    // The object names of the form and its widgets make up the keys of the language file, as in
    // DlgSelectLanguaje.lblPais.text: a renamed widget no longer finds its texts.
    setObjectName(QStringLiteral("DlgSelectLanguaje"));
    setWindowTitle(QStringLiteral("SELECT LANGUAGE - COUNTRY"));

    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("imgMenu"));
    logo->setFixedSize(72, 72);
    auto* product = new QLabel(QStringLiteral("Qorv Dosarion"), this);
    product->setObjectName(QStringLiteral("lblProducto"));
    QFont pf = product->font();
    pf.setPixelSize(24);
    pf.setBold(true);
    product->setFont(pf);

    lblIdioma = new QLabel(QStringLiteral("LANGUAGE"), this);
    lblIdioma->setObjectName(QStringLiteral("lblIdioma"));
    cbIdioma = new QComboBox(this);
    cbIdioma->setObjectName(QStringLiteral("cbIdioma"));
    // Each entry carries its language's index (the column of the language
    // file). Language 5 has no name of its own and is not offered: an entry
    // "-" meant nothing to whoever installs the program.
    const std::pair<int, QString> languages[] = {
        {0, QStringLiteral("Castellano")},         {1, QStringLiteral("Português")},
        {2, QStringLiteral("Française")},          {3, QStringLiteral("English")},
        {4, QStringLiteral("Italiano")},           {6, QStringLiteral("Ceský")},
        {7, QStringLiteral("Castellano - Chile")}, {8, QStringLiteral("Castellano - Colombia")},
    };
    // Row and language part ways after the gap at 5: Ceský is row 5 but carries 6, so the language
    // is read from the item's data, not its row. The data also keeps translation from rewriting
    // this list.
    for (const auto& [index, name] : languages)
        cbIdioma->addItem(name, index);
    lblPais = new QLabel(QStringLiteral("COUNTRY"), this);
    lblPais->setObjectName(QStringLiteral("lblPais"));
    CblPais = new QComboBox(this);
    CblPais->setObjectName(QStringLiteral("CblPais"));
    // A country is stored as its place in this list, España 0 to Uruguay 15. A new one goes at the
    // end: in the middle it would shift the meaning of values already stored.
    CblPais->addItems({QStringLiteral("España"), QStringLiteral("Portugal"), QStringLiteral("France"),
                       QStringLiteral("United Kingdom"), QStringLiteral("Italia"), QStringLiteral("Slovenia"),
                       QStringLiteral("The Netherlands"), QStringLiteral("México"), QStringLiteral("Canada"),
                       QStringLiteral("U.S.A."), QStringLiteral("Chile"), QStringLiteral("Ceská republika"),
                       QStringLiteral("Colombia"), QStringLiteral("Panama"), QStringLiteral("Ecuador"),
                       QStringLiteral("Uruguay")});
    // Seventeen rows show the whole country list once Deutschland has joined the sixteen above.
    for (QComboBox* c : {cbIdioma, CblPais}) {
        c->setMinimumWidth(320);
        c->setMaxVisibleItems(17);
    }
    Aceptar = new QPushButton(QStringLiteral("CONTINUE"), this);
    Aceptar->setObjectName(QStringLiteral("Aceptar"));
    Aceptar->setMinimumSize(160, 38);
    Aceptar->setDefault(true);

    auto* head = new QHBoxLayout;
    head->addWidget(logo);
    head->addWidget(product, 1);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(24, 20, 24, 18);
    v->setSpacing(8);
    v->addLayout(head);
    v->addSpacing(8);
    v->addWidget(lblIdioma);
    v->addWidget(cbIdioma);
    v->addSpacing(6);
    v->addWidget(lblPais);
    v->addWidget(CblPais);
    v->addSpacing(14);
    v->addLayout(buttonRow({Aceptar}));

    formCreated();
    // Neither list has a choice when the dialog opens (after translation,
    // which refills list items).
    cbIdioma->setCurrentIndex(-1);
    CblPais->setCurrentIndex(-1);
    // activated comes only from the user's own pick, unlike currentIndexChanged: resetting a list
    // to -1 or to an earlier entry stores and sends nothing.
    connect(cbIdioma, &QComboBox::activated, this, &TDlgSelectLanguaje::languageChosen);
    connect(CblPais, &QComboBox::activated, this, &TDlgSelectLanguaje::countryChosen);
    connect(Aceptar, &QPushButton::clicked, this, &TDlgSelectLanguaje::continueClicked);
}

bool TDlgSelectLanguaje::anySelection() const
{
    return cbIdioma->currentIndex() >= 0 || CblPais->currentIndex() >= 0;
}

void TDlgSelectLanguaje::languageChosen(int entry)
{
    // Entry -1 has no data, and toInt would turn that into 0: Castellano would be stored without
    // being picked.
    if (entry < 0)
        return;
    const int language = cbIdioma->itemData(entry).toInt();
    // A language the language file holds no texts of is refused as IDIOMA
    // refuses it: chosen here, every screen would stay in Spanish as if it
    // had been taken.
    if (refuseLanguageWithoutTexts(language, cbIdioma->itemText(entry))) {
        // Back to the last entry taken, or to -1 if there was none, so that a refused first pick
        // does not count as a selection.
        cbIdioma->setCurrentIndex(m_languageEntry);
        return;
    }
    m_languageEntry = entry;
    if (sendLanguageToMachine)
        sendLanguageToMachine(language);
    inikeys::Language.write(language);
    setIdioma(language);
}

void TDlgSelectLanguaje::countryChosen(int index)
{
    if (index >= 0)
        inikeys::Country.write(index);
}

void TDlgSelectLanguaje::continueClicked()
{
    if (!anySelection())
        return;
    // Without a chosen country PAIS keeps the value it has (or its default);
    // a country index of -1 would leave every country rule undefined.
    if (CblPais->currentIndex() >= 0)
        inikeys::Country.write(CblPais->currentIndex());
    accept();
}

// Escape comes through here too, so it cannot skip the choice either.
void TDlgSelectLanguaje::reject()
{
    if (anySelection())
        QDialog::reject();
}

void TDlgSelectLanguaje::closeEvent(QCloseEvent* event)
{
    if (!anySelection()) {
        event->ignore();
        return;
    }
    TQorvDlgForm::closeEvent(event);
}

int ShowDlgSelectLanguaje(int saveCarDb, const std::function<void(int)>& sendLanguageToMachine)
{
    LogWrite(QStringLiteral(": BOOT: Execute_Registro_ini"));
    TDlgSelectLanguaje dlg;
    dlg.SoloRegistro = false;
    dlg.cbIdioma->addItem(QStringLiteral("Deutsche"), 9);
    // Added last, Deutschland gets index 16 and the other countries keep theirs.
    dlg.CblPais->addItem(QStringLiteral("Deutschland"));
    dlg.cbIdioma->setCurrentIndex(-1);
    dlg.CblPais->setCurrentIndex(-1);
    dlg.IDb = saveCarDb;
    dlg.sendLanguageToMachine = sendLanguageToMachine;
    dlg.exec();
    // The list keeps its choice after the dialog has closed, whichever way that happened; a
    // language picked alone gives -1.
    return dlg.CblPais->currentIndex();
}

} // namespace qorv

#include "moc_FirstRunDialog.cpp"
