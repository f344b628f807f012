/*
 * Lets the user change the program's preferences and the machine link on three pages built from
 * preferencesDialogBindings(). fill() copies the global Preferences into the controls.
 * AceptarClick() collects the controls' values, checks the link key, applies the values, puts the
 * link change to the machine and then saves. A failed check or save leaves the dialog open.
 */
#include "app/ui/PreferencesDialog.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/SettingsControls.h"
#include "app/ui/SettingsScreen.h"
#include "base/Language.h"
#include "machine/DispenserTcp.h"
#include "machine/LinkChange.h"
#include "machine/MachineCipher.h"
#include "settings/HistoryTool.h"
#include "settings/Preferences.h"
#include "settings/SettingsForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qorv {

TDlgPreferencias::TDlgPreferencias(TDispenserTCP* machine, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_machine(machine)
{
    setObjectName(QStringLiteral("DlgPreferencias"));
    setWindowTitle(QStringLiteral("PARAMETROS"));
    auto* header = new QHBoxLayout;
    L1 = formButton("L1", QStringLiteral("General"));
    L2 = formButton("L2", QStringLiteral("Conectividad"));
    L3 = formButton("L3", QStringLiteral("Sistema"));
    PageControl1 = namedWidget<QStackedWidget>(this, "PageControl1");
    // These names are compared exactly with the page of each binding. A binding with any other
    // page name gets no control in this dialog.
    const char* pages[] = {"General", "Conectividad", "Sistema"};
    for (int i = 0; i < 3; ++i) {
        auto* page = new QWidget(PageControl1);
        page->setObjectName(QStringLiteral("TabSheet%1").arg(i + 1));
        auto* form = new QFormLayout(page);
        for (const SettingBinding& b : preferencesDialogBindings()) {
            if (qstrcmp(b.page, pages[i]) == 0)
                makeSettingControl(b, page, form);
        }
        PageControl1->addWidget(page);
    }
    HISTORIZAR = formButton("HISTORIZAR", QStringLiteral("HISTORIZAR"));
    // Index 2 is the third page, "Sistema". The cast relies on the loop above having given each
    // page a QFormLayout.
    qobject_cast<QFormLayout*>(PageControl1->widget(2)->layout())->addRow(HISTORIZAR);
    for (QPushButton* b : {L1, L2, L3}) {
        b->setCheckable(true);
        header->addWidget(b);
    }
    connect(L1, &QPushButton::clicked, this, [this] { showPage(1); });
    connect(L2, &QPushButton::clicked, this, [this] { showPage(2); });
    connect(L3, &QPushButton::clicked, this, [this] { showPage(3); });
    connect(HISTORIZAR, &QPushButton::clicked, this, [] { runHistoryTool(); });

    Aceptar = formButton("Aceptar", QStringLiteral("ACEPTAR"));
    Cancelar = formButton("Label1", QStringLiteral("CANCELAR"));
    connect(Aceptar, &QPushButton::clicked, this, &TDlgPreferencias::AceptarClick);
    connect(Cancelar, &QPushButton::clicked, this, &QDialog::reject);
    auto* fields = new QVBoxLayout;
    fields->addLayout(header);
    fields->addWidget(PageControl1);
    layOutForm(fields, {Aceptar, Cancelar});
    showPage(1);
    formCreated();
}

// Null when no child has this name.
QWidget* TDlgPreferencias::control(const QString& name) const
{
    return findChild<QWidget*>(name);
}

// Pages count from 1 and the stack from 0, so showPage(2) checks L2 and shows index 1. Every
// header is set, because a click toggles a checkable button by itself: clicking the current header
// would otherwise leave it unchecked.
void TDlgPreferencias::showPage(int n)
{
    const QList<QPushButton*> headers{L1, L2, L3};
    for (int i = 0; i < headers.size(); ++i)
        headers[i]->setChecked(i + 1 == n);
    PageControl1->setCurrentIndex(n - 1);
}

void TDlgPreferencias::fill()
{
    if (!Preferences)
        return;
    const SettingsForm form(preferencesDialogBindings());
    setSettingControlValues(this, preferencesDialogBindings(), form.read(*Preferences));
}

void TDlgPreferencias::showEvent(QShowEvent* event)
{
    TQorvDlgForm::showEvent(event);
    HISTORIZAR->setVisible(historyToolPresent());
    // The lot list at delivery exists for Spain only.
    const bool spain = !Preferences || Preferences->Pais == QLatin1String("0");
    // A run without preferences counts as Spain. Both names are shown or hidden together, and a
    // name that has no widget is skipped.
    for (const char* n : {"iPrintEntEtiTapalote", "L_iPrintEntEtiTapalote"}) {
        if (auto* w = findChild<QWidget*>(QLatin1String(n)))
            w->setVisible(spain);
    }
}

void TDlgPreferencias::AceptarClick()
{
    // Without preferences there is nothing to save, so accepting acts like cancelling.
    if (!Preferences) {
        reject();
        return;
    }
    // The bindings must keep a line edit named Pkey, since the wanted key is read straight from
    // it.
    auto* key = findChild<QLineEdit*>(QStringLiteral("Pkey"));
    const SettingValues values = settingControlValues(this, preferencesDialogBindings());
    // The settings in force are noted before apply() runs, to be compared with the wanted ones. On
    // both sides only the value 1 counts as enciphered.
    const LinkSettings inForce{Preferences->IEncriptComm == 1, Preferences->Pkey};
    const LinkSettings wanted{values.value(QStringLiteral("IEncriptComm")) == QLatin1String("1"), key->text()};
    if (!ClaveEnlaceAdmitida(inForce, wanted)) {
        MostrarError(MensajeCambioEnlace(LinkChangeOutcome::BadKey));
        // The page comes first, because a control on a hidden page cannot show the focus.
        showPage(2);
        key->setFocus();
        return;
    }
    const SettingsForm form(preferencesDialogBindings());
    // Has to come before apply() changes the preferences: this is the earlier state that
    // GuardarPreferencias() is given.
    TPreferences::Snapshot before = Preferences->snapshot();
    const SettingsForm::Outcome o = form.apply(*Preferences, values);
    if (!o.ok) {
        MostrarError(Lng(QStringLiteral("ERR_FECHA_FORMATO"), QStringLiteral("EL FORMATO ES INCORRECTO")));
        showPage(1);
        if (QWidget* w = control(o.badControl))
            w->setFocus();
        return;
    }
    Aes128MachineCipher keys;
    const LinkChangeOutcome link = CambiarEnlaceMaquina(m_machine, inForce, wanted, keys);
    // Only an accepted link change is written to the preferences here, and it must be there before
    // the save below.
    if (link == LinkChangeOutcome::Accepted) {
        Preferences->IEncriptComm = wanted.encipher ? 1 : 0;
        Preferences->Pkey = wanted.machineKey;
        keepLinkSettings(before, *Preferences);
    }
    if (!GuardarPreferencias(before)) {
        // Refused: the dialog shows the settings as stored. Failed: it stays
        // with what was typed.
        if (Preferences->lastSaveRefused())
            fill();
        return;
    }
    AplicarPreferenciasEnlace(m_machine);
    // The save has succeeded by now. When the link outcome is not one to be stored, the user is
    // told so, and the dialog still closes.
    if (!EnlaceAGuardar(link))
        MensajeAviso(MensajeCambioEnlace(link));
    accept();
}

void ShowDlgPreferencias(TDispenserTCP* machine)
{
    TDlgPreferencias dlg(machine);
    // The constructor sets a title, so it can only be cleared after that.
    dlg.setWindowTitle(QString());
    // Showing the dialog does not fill it; without this call the controls would not hold the
    // current preferences, and accepting would save whatever they held.
    dlg.fill();
    dlg.exec();
}

} // namespace qorv

#include "moc_PreferencesDialog.cpp"
