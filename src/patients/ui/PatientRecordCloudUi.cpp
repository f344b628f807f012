// The record's WEB page: the patient in the cloud (ACTIVAR), the take
// times and alarm the patient's app follows, the invitation of a phone and
// the phones subscribed to the patient's follow-up, and the workshop's
// synchronisation tools.
#include "patients/ui/PatientRecordScreen.h"

#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "data/DataModule.h"
#include "interfaces/cloud/CloudAsync.h"
#include "patients/ui/TakeTimesGrid.h"
#include "settings/Settings.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

namespace qorv {

// Adds the page's rows to the form it is given. It has to run after the Dosarion DEVICE page is
// built, because it connects TAlarma, which is made there. The object names matter: mostrarWeb
// finds the widgets by them.
void TFormPacienteFicha::construirWeb(QFormLayout* web)
{
    CheckPacienteWeb = namedWidget<QCheckBox>(this, "CheckPacienteWeb", QStringLiteral("ACTIVAR"));
    web->addRow(QString(), CheckPacienteWeb);
    // clicked comes from the user alone, while toggled also follows setChecked. Loading a record
    // therefore shows or hides the rows without marking the box as touched by hand.
    connect(CheckPacienteWeb, &QCheckBox::clicked, this, [this] { m_webTocado = true; });
    connect(CheckPacienteWeb, &QCheckBox::toggled, this, &TFormPacienteFicha::mostrarWeb);
    DBGrid1 = namedWidget<TakeTimesGrid>(this, "DBGrid1");
    web->addRow(namedWidget<QLabel>(this, "LHorasTomasWEB", QStringLiteral("HORAS TOMA MEDICACION")), DBGrid1);
    // One table of takes behind both grids: an edit in either is the other's.
    connect(DBGrid1, &TakeTimesGrid::takesChanged, this, [this] { tomasEditadas(DBGrid1, HorasDosis); });
    prepararTomas(DBGrid1);
    telefonoPaciWEB = namedWidget<QLineEdit>(this, "telefonoPaciWEB");
    telefonoPaciWEB->setPlaceholderText(QStringLiteral("+34XXXXXXXXX"));
    BInvitar = namedWidget<QPushButton>(this, "BInvitar", QStringLiteral("INVITAR"));
    auto* invite = new QHBoxLayout;
    invite->addWidget(telefonoPaciWEB, 1);
    invite->addWidget(BInvitar);
    web->addRow(namedWidget<QLabel>(this, "LTelefonoPaciWEB", QStringLiteral("TELÉFONO")), invite);
    connect(BInvitar, &QPushButton::clicked, this, &TFormPacienteFicha::invitar);
    Edit1 = linea(web, "Edit1", QStringLiteral("TIEMPO ALARMA (Minutos)"));
    DBGrid2 = namedWidget<QTableWidget>(this, "DBGrid2");
    DBGrid2->setColumnCount(6);
    DBGrid2->setHorizontalHeaderLabels({QString::fromUtf8("Nº Teléfono"), QStringLiteral("Alias"),
                                        QStringLiteral("Activo"), QStringLiteral("Paciente"),
                                        QStringLiteral("S. informe"), QStringLiteral("S. toma")});
    DBGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid2->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid2->verticalHeader()->setVisible(false);
    DBGrid2->horizontalHeader()->setStretchLastSection(true);
    DBGrid2->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    DBGrid2->setMinimumHeight(120);
    web->addRow(namedWidget<QLabel>(this, "LDBGrid2", QString::fromUtf8("TELÉFONOS SUSCRITOS")), DBGrid2);
    Button3 = namedWidget<QPushButton>(this, "Button3", QStringLiteral("BORRAR"));
    Button2 = namedWidget<QPushButton>(this, "Button2", QStringLiteral("BORRAR CARGAS PACIENTE"));
    fila(web, {Button3, Button2});
    // Both take the current phone off (the second is a workshop tool).
    Button2->setVisible(EsModoTodo());
    connect(Button3, &QPushButton::clicked, this, &TFormPacienteFicha::borrarTelefono);
    connect(Button2, &QPushButton::clicked, this, &TFormPacienteFicha::borrarTelefono);
    BPacienteNube = namedWidget<QPushButton>(this, "BPacienteNube", QStringLiteral("SINCRONIZAR CARGAS"));
    Button20 = namedWidget<QPushButton>(this, "Button20", QStringLiteral("Stop Thread"));
    fila(web, {BPacienteNube, Button20});
    // Workshop tools: shown in the translation and workshop mode only.
    BPacienteNube->setVisible(EsModoTodo());
    connect(BPacienteNube, &QPushButton::clicked, this, [] {
        if (DM)
            DM->ActivarFlag();
    });
    connect(Button20, &QPushButton::clicked, this, [this] {
        if (!DM)
            return;
        // The caption is the state: while it reads Stop Thread a click stops the thread and turns
        // it to Start Thread, and the next click posts the synchronisation and turns it back.
        if (Button20->text() == QLatin1String("Stop Thread")) {
            DM->StopThread();
            Button20->setText(QStringLiteral("Start Thread"));
        } else {
            DM->PostRecargasSync();
            Button20->setText(QStringLiteral("Stop Thread"));
        }
    });
    // One alarm value shown on two tabs: editing either is what is stored.
    connect(TAlarma, &QLineEdit::textEdited, Edit1, &QLineEdit::setText);
    // setText does not emit textEdited, so the two connections cannot set each other off.
    // entries() reads Edit1, so an edit in TAlarma has to reach it to be saved.
    connect(Edit1, &QLineEdit::textEdited, TAlarma, &QLineEdit::setText);
}

// Starts the invitation of the typed number and returns whether it was started; the outcome
// arrives later through the callback. The WebInvitation is built on first use and kept, so its
// calls look up the patient when they run, not when they are made. The button stays disabled until
// the outcome comes.
bool TFormPacienteFicha::invitar()
{
    if (!m_ctrl)
        return false;
    if (!m_invitacion) {
        // The form may be gone when an answer arrives. QPointer turns null on its destruction, so
        // the callbacks that touch the form test it first.
        QPointer<TFormPacienteFicha> self(this);
        WebInvitation::Calls calls;
        // The stored take times, alarm and serial go with the loads.
        const auto stored = [self](const char* column) {
            return self && self->m_ctrl ? rowValue(self->m_ctrl->storedRow(), QLatin1String(column)).toString()
                                        : QString();
        };
        calls.invitar = [self](const QString& telefono, const WebInvitation::Answer& done) {
            if (self)
                InvitarUsuarioWebAsync(self, self->m_ctrl->idPaciente(), telefono,
                                       [done](int r, QString e) { done(r, e); });
        };
        // Both synchronising calls take the same arguments and differ in the function called, so
        // one generic lambda makes both. The columns are read from the stored row at the moment of
        // the call, not from the fields.
        const auto sincronizar = [self, stored](auto llamada) {
            return [self, stored, llamada](const WebInvitation::Answer& done) {
                if (self)
                    llamada(self, self->m_ctrl->idPaciente(), stored("HORASDOSIS"), stored("Talarma"),
                            stored("DeviceSerial"), [done](int r, QString e) { done(r, e); });
            };
        };
        calls.syncCargas = sincronizar(&SyncCargasPacienteAsync);
        calls.syncRecarga = sincronizar(&SyncCargaRecargaAsync);
        m_invitacion = std::make_unique<WebInvitation>(
            calls, [self](WebInvitation::Outcome o, const QString& telefono, const QString& m) {
                if (!self)
                    return;
                self->BInvitar->setEnabled(true);
                if (o == WebInvitation::Outcome::Invited) {
                    // Moving the counter on outdates a subscription list still being read:
                    // showEntries drops an answer whose number no longer matches, so it cannot
                    // wipe the row added here.
                    ++self->m_lecturaTelefonos;
                    if (!self->telefonosSuscritos().contains(telefono)) {
                        SeguimientoPaciente s;
                        s.numeroTelefono = telefono;
                        self->anadirTelefono(s);
                    }
                    MensajeAviso(m);
                    return;
                }
                // The cursor goes back to the number only if its form is the trouble; a refusal of
                // a valid number has another cause.
                if (o == WebInvitation::Outcome::Refused && !TelefonoWebValido(telefono))
                    self->telefonoPaciWEB->setFocus();
                MensajeError(m);
            });
    }
    const bool started = m_invitacion->invitar(CheckPacienteWeb->isChecked(), telefonoPaciWEB->text());
    if (started)
        BInvitar->setEnabled(false);
    return started;
}

void TFormPacienteFicha::mostrarWeb(bool activo)
{
    // The take times, the invitation, the alarm and the subscribed phones
    // belong to a patient enrolled in the cloud.
    for (const char* name : {"LHorasTomasWEB", "DBGrid1", "LTelefonoPaciWEB", "telefonoPaciWEB", "BInvitar", "LEdit1",
                             "Edit1", "LDBGrid2", "DBGrid2", "Button3"})
        if (auto* w = findChild<QWidget*>(QLatin1String(name)))
            w->setVisible(activo);
}

// Replaces every row, so changes made in the table are lost. An answer from the cloud has to be
// compared with m_lecturaTelefonos before it comes here.
void TFormPacienteFicha::mostrarTelefonos(const QList<SeguimientoPaciente>& seguimientos)
{
    DBGrid2->setRowCount(0);
    for (const SeguimientoPaciente& s : seguimientos)
        anadirTelefono(s);
}

// Appends a row without looking for a duplicate; invitar does that before calling. The four flags
// go into columns 2 to 5 in the order of the list, which must match the headers set in
// construirWeb.
void TFormPacienteFicha::anadirTelefono(const SeguimientoPaciente& s)
{
    const int row = DBGrid2->rowCount();
    DBGrid2->insertRow(row);
    DBGrid2->setItem(row, 0, new QTableWidgetItem(s.numeroTelefono));
    DBGrid2->setItem(row, 1, new QTableWidgetItem(s.alias));
    int column = 2;
    for (bool flag : {s.activo, s.esPaciente, s.seguimientoInforme, s.seguimientoToma}) {
        auto* item = new QTableWidgetItem;
        // ItemIsUserCheckable is left out, so the box shows the value but cannot be clicked.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(flag ? Qt::Checked : Qt::Unchecked);
        item->setText(flag ? QStringLiteral("SI") : QStringLiteral("NO"));
        DBGrid2->setItem(row, column++, item);
    }
}

// Takes the current phone off the table. It returns false with the table unchanged when there is
// no row or record, the user lacks the right, or the answer is not yes.
bool TFormPacienteFicha::borrarTelefono()
{
    const int row = DBGrid2->currentRow();
    if (row < 0 || !DBGrid2->item(row, 0) || !m_ctrl)
        return false;
    if (!permisoAdministrador())
        return false;
    if (Confirmar(
            Lng(QStringLiteral("QST_DYNA_ELIMINAR_TOMA"), QStringLiteral("¿ESTA SEGURO QUE QUIERE ELIMINAR LA TOMA?")))
        != kAnswerYes)
        return false;
    const QString telefono = DBGrid2->item(row, 0)->text();
    // The cloud is not told: the phone and the patient are shown, and the
    // number leaves the record when it is saved.
    AvisoBajaTelefonoWeb(telefono, m_ctrl->idPaciente());
    // This also outdates a cloud read in progress, whose answer would bring the removed row back.
    ++m_lecturaTelefonos;
    DBGrid2->removeRow(row);
    return true;
}

// Reads the numbers back from column 0, and entries() saves this list. Empty cells and repeats are
// left out and the first appearance sets the order: A, B, A gives A, B.
QStringList TFormPacienteFicha::telefonosSuscritos() const
{
    QStringList out;
    for (int row = 0; row < DBGrid2->rowCount(); ++row)
        if (const QTableWidgetItem* item = DBGrid2->item(row, 0);
            item && !item->text().isEmpty() && !out.contains(item->text()))
            out << item->text();
    return out;
}

} // namespace qorv
