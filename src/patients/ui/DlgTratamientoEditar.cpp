/*
 * Shows one treatment line for editing, or for reading in query mode. The member editor holds the
 * data and applies the rules, and the widgets are a view of it: push copies the editor into them
 * and pull copies the fields back. A handler that changes state therefore runs pull, then the
 * change, then push, or what the user has typed would be lost. Execute loads the line, shows it
 * and runs the dialog; accepting validates and stores it. The diagnosis tab writes its links
 * straight to the database, so the line is saved before one is added or edited.
 */
#include "patients/ui/DlgTratamientoEditar.h"

#include "app/ui/DateField.h"
#include "app/ui/FormCaptions.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "base/Language.h"
#include "care/DiagnosisStore.h"
#include "data/AccessRights.h"
#include "data/DataModule.h"
#include "machine/Posologia.h"
#include "patients/DoctorsList.h"
#include "patients/ui/DoctorsDialog.h"
#include "patients/ui/PatientUi.h"
#include "rules/PosologyText.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace qorv {

namespace {

// Pieces of object names, in take order. Index 0 gives LTDESAYUNO, LabelDesayuno, DesayunoMenos,
// DesayunoMas and ComboBoxDesayuno; the captions on screen come from CaptionToma instead.
const char* kTakeNames[] = {"Desayuno", "Comida", "Cena", "Noche"};
const char* kCellRows[] = {"D", "C", "T", "N"};

// The position of an item is data: pull stores the current index as the fraction and push selects
// by it. Index 0 is the blank, 1 is "1/4" and 6 is "1/8", so a new order would give the amounts
// held by the editor another meaning.
QStringList fractionItems()
{
    return {QStringLiteral(" "),   QStringLiteral("1/4"), QStringLiteral("1/2"), QStringLiteral("3/4"),
            QStringLiteral("1/3"), QStringLiteral("2/3"), QStringLiteral("1/8")};
}

// Turns a cell number from 0 to 27 into its object name. Cells run day by day with four takes
// each: 6 is day 2, take 2, "T2"; 27 is day 7, take 3, "N7"; and 2 is day 1, take 2, which becomes
// "t1".
QString cellName(int index)
{
    const int day = index / 4 + 1;
    const int take = index % 4;
    // The design names: D1..D7, C1..C7, t1 T2..T7, n1 N2..N7.
    QString row = QLatin1String(kCellRows[take]);
    if (day == 1 && take >= 2)
        row = row.toLower();
    return row + QString::number(day);
}

// A yes/no switch: the chosen shape is filled with its own outline colour,
// the other one is white.
QPushButton* switchButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = namedWidget<QPushButton>(parent, name, caption);
    b->setFixedSize(44, 26);
    // A click on a switch leaves the keyboard focus in the field that had it.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// Besides the colours, this records the state in the "chosen" property of both buttons.
// switchClicked reads it to ignore a click on the half already lit, so the two must be set
// together.
void paintSwitch(QPushButton* si, QPushButton* no, bool yes)
{
    const QString on = QStringLiteral(
        "QPushButton{background:#4E689A;color:white;border:2px solid #4E689A;border-radius:12px}");
    const QString off = QStringLiteral(
        "QPushButton{background:white;color:#4E689A;border:2px solid #4E689A;border-radius:12px}");
    si->setStyleSheet(yes ? on : off);
    no->setStyleSheet(yes ? off : on);
    si->setProperty("chosen", yes);
    no->setProperty("chosen", !yes);
}

// A caption never narrower than its text, whatever the language: a layout
// short of room squeezes a label down to its minimum width.
void keepWhole(QLabel* caption, int least)
{
    // The width is measured once, on the text the label holds at the call. With least at 130, a
    // text of 150 pixels gives 158, and one of 90 pixels gives 130.
    caption->setMinimumWidth(std::max(least, caption->fontMetrics().horizontalAdvance(caption->text()) + 8));
}

// Builds a panel with a caption and a Si/No pair, and hands the two buttons back through si and
// no. They sit inside the panel, so push can hide or disable the whole switch through the panel
// alone.
QWidget* switchRow(QWidget* parent, const char* panel, const QString& caption, QPushButton*& si, QPushButton*& no,
                   const char* siName, const char* noName)
{
    auto* w = namedWidget<QWidget>(parent, panel);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    // The caption takes its name from the panel: "PanelSPD" gives "LPanelSPD".
    const QByteArray capName = "L" + QByteArray(panel);
    auto* cap = namedWidget<QLabel>(w, capName.constData(), caption);
    keepWhole(cap, 130);
    l->addWidget(cap);
    si = switchButton(w, siName, QStringLiteral("Si"));
    no = switchButton(w, noName, QStringLiteral("No"));
    l->addWidget(si);
    l->addWidget(no);
    l->addStretch();
    return w;
}

QLineEdit* smallEdit(QWidget* parent, const char* name, int width = 44)
{
    auto* e = namedWidget<QLineEdit>(parent, name);
    e->setFixedWidth(width);
    return e;
}

} // namespace

TDlgTratamientoEditarv2::TDlgTratamientoEditarv2(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgTratamientoEditarv2"));
    // Its title names the line edited (new or stored) and its medicine: the window's own, kept out of the
    // language file (a harvested one would be put back over it).
    markDataField(this);
    build();
    // Preferences may be null; the editor then keeps its own initial country and inventory
    // setting.
    if (Preferences) {
        editor.pais = Preferences->Pais;
        editor.gestionarInventario = Preferences->iGestionarInventario;
    }
}

// Creates the widgets, their layouts and their connections, and puts no data of the line into
// them. The values come later from push, which expects the widgets it writes to exist already.
void TDlgTratamientoEditarv2::build()
{
    auto* root = new QVBoxLayout(this);

    // Medication, dates, doctor.
    auto* top = new QGridLayout;
    edtCodigo = namedWidget<QLineEdit>(this, "edtCodigo");
    edtCodigo->setReadOnly(true);
    edtCodigo->setFixedWidth(90);
    edtNombre = namedWidget<QLineEdit>(this, "edtNombre");
    edtNombre->setReadOnly(true);
    showTextFromStart(edtNombre);
    edtCantidad = namedWidget<QLineEdit>(this, "edtCantidad");
    edtCantidad->setReadOnly(true);
    edtCantidad->setFixedWidth(70);
    top->addWidget(namedWidget<QLabel>(this, "LMedicamento", QStringLiteral("MEDICAMENTO")), 0, 0);
    top->addWidget(edtCodigo, 0, 1);
    top->addWidget(edtNombre, 0, 2, 1, 3);
    top->addWidget(namedWidget<QLabel>(this, "LCantidad", QStringLiteral("CANTIDAD")), 0, 5);
    top->addWidget(edtCantidad, 0, 6);

    // A QDateEdit cannot be empty, which suits a start date that has to be there. The end date
    // uses DateField because it may be missing.
    edtFechaInicioTratamiento = namedWidget<QDateEdit>(this, "edtFechaInicioTratamiento");
    edtFechaInicioTratamiento->setCalendarPopup(true);
    edtFechaInicioTratamiento->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    // The end date is typed (dd/mm/aaaa, "3/2/2027", "03022027") or picked;
    // an empty field is a line with no end date.
    edtFechaFinTratamiento = namedWidget<DateField>(this, "edtFechaFinTratamiento");
    Button1 = namedWidget<QPushButton>(this, "Button1", QStringLiteral("X"));
    Button1->setFixedWidth(28);
    connect(Button1, &QPushButton::clicked, this, [this] { edtFechaFinTratamiento->setDate(QDate()); });
    top->addWidget(namedWidget<QLabel>(this, "LInicio", QStringLiteral("INICIO")), 1, 0);
    top->addWidget(edtFechaInicioTratamiento, 1, 1);
    // The end date never narrower than a date, however little room the
    // doctor's name leaves it; the doctor takes the rest of the row.
    edtFechaFinTratamiento->edit->setMinimumWidth(
        edtFechaFinTratamiento->edit->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000")) + 16);
    auto* finRow = new QHBoxLayout;
    finRow->addWidget(namedWidget<QLabel>(this, "LFin", QStringLiteral("FIN")));
    finRow->addWidget(edtFechaFinTratamiento);
    finRow->addWidget(Button1);
    edtMedico = namedWidget<QComboBox>(this, "edtMedico");
    markDataField(edtMedico);
    edtMedico->setEditable(true);
    showStartWhenLeft(edtMedico);
    // Enter in an editable box would by default add the typed text to its items. Here a new name
    // gets in through medicoLeft, which asks first.
    edtMedico->setInsertPolicy(QComboBox::NoInsert);
    edtMedico->setMinimumWidth(220);
    // Both the box and its inner line edit are watched: events over the text go to the line edit,
    // those over the rest to the box. eventFilter accepts either as the doctor's field.
    edtMedico->lineEdit()->installEventFilter(this);
    edtMedico->installEventFilter(this);
    finRow->addWidget(namedWidget<QLabel>(this, "LMedico", QStringLiteral("MEDICO")));
    finRow->addWidget(edtMedico, 1);
    top->addLayout(finRow, 1, 2, 1, 5);
    root->addLayout(top);

    // Switches.
    auto* sw = new QHBoxLayout;
    sw->addWidget(switchRow(this, "PanelActivo", QStringLiteral("TRATAMIENTO ACTIVO"), STraActSi, STraActNo,
                            "STraActSi", "STraActNo"));
    PanelSPD = switchRow(this, "PanelSPD", QStringLiteral("EMBLISTABLE"), QorvSi, QorvNo, "QorvSi", "QorvNo");
    sw->addWidget(PanelSPD);
    PTomaextra = switchRow(this, "PTomaextra", QStringLiteral("TOMA EXTRA"), T5Si, T5No, "T5Si", "T5No");
    sw->addWidget(PTomaextra);
    PanelCargaManual = switchRow(this, "PanelCargaManual", QStringLiteral("SIEMPRE MANUAL"), CMSi, CMNo, "CMSi",
                                 "CMNo");
    sw->addWidget(PanelCargaManual);
    root->addLayout(sw);
    // The switchRow calls above have assigned these eight pointers, so the loop has to stay below
    // them. One handler serves them all and tells them apart by pointer.
    for (QPushButton* b : {STraActSi, STraActNo, QorvSi, QorvNo, T5Si, T5No, CMSi, CMNo})
        connect(b, &QPushButton::clicked, this, [this, b] { switchClicked(b); });

    // Dose texts.
    auto* doses = new QGridLayout;
    edtDosisEtiqueta = namedWidget<QLineEdit>(this, "edtDosisEtiqueta");
    edtDosisEtiqueta->setMaxLength(AnchoPosologiaEtiqueta());
    edtDosis = namedWidget<QLineEdit>(this, "edtDosis");
    // The limit also cuts text set from code, so push would shorten a longer value and the next
    // pull would take the short one. It must not be smaller than what a line may hold.
    edtDosis->setMaxLength(250);
    lProg = namedWidget<QPushButton>(this, "lProg", QStringLiteral("PROGRAMAR"));
    connect(lProg, &QPushButton::clicked, this, [this] {
        pull();
        editor.toggleProgramar();
        push();
    });
    doses->addWidget(namedWidget<QLabel>(this, "LDosisEtiqueta", QStringLiteral("POSOLOGIA ETIQUETAS ")), 0, 0);
    doses->addWidget(edtDosisEtiqueta, 0, 1);
    doses->addWidget(namedWidget<QLabel>(this, "LDosis", QStringLiteral("DOSIS")), 1, 0);
    doses->addWidget(edtDosis, 1, 1);
    doses->addWidget(lProg, 1, 2);
    root->addLayout(doses);

    PCMenu = namedWidget<QTabWidget>(this, "PCMenu");
    auto* tpos = namedWidget<QWidget>(PCMenu, "Tposologia");
    auto* tseg = namedWidget<QWidget>(PCMenu, "TSeguimiento");
    PCMenu->addTab(tpos, QStringLiteral("POSOLOGIA"));
    PCMenu->addTab(tseg, QStringLiteral("SEGUIMIENTO"));
    auto* posLayout = new QHBoxLayout(tpos);

    // The four takes.
    PTomas = namedWidget<QWidget>(tpos, "PTomas");
    auto* tl = new QGridLayout(PTomas);
    tl->setContentsMargins(0, 0, 0, 0);
    // Takes 1 to 3 have a panel of their own, so that push can hide them together and leave the
    // first one standing.
    PTomas3 = namedWidget<QWidget>(PTomas, "PTomas3");
    auto* t3 = new QGridLayout(PTomas3);
    t3->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 4; ++i) {
        // Take 0 goes to row 0 of the outer grid. Takes 1 to 3 go to rows 0 to 2 of the inner one,
        // hence i - 1.
        QWidget* host = i == 0 ? PTomas : PTomas3;
        QGridLayout* g = i == 0 ? tl : t3;
        const int r = i == 0 ? 0 : i - 1;
        const QString n = QLatin1String(kTakeNames[i]);
        takeCaptions[i] = namedWidget<QLabel>(host, ("LT" + n.toUpper()).toLatin1().constData(), CaptionToma(i));
        takeCaptions[i]->setMinimumWidth(90);
        takeCounters[i] = namedWidget<QLabel>(host, ("Label" + n).toLatin1().constData(), QStringLiteral("0"));
        takeCounters[i]->setAlignment(Qt::AlignCenter);
        takeCounters[i]->setMinimumWidth(30);
        takeCounters[i]->setFrameShape(QFrame::Box);
        auto* menos = namedWidget<QPushButton>(host, (n + "Menos").toLatin1().constData(), QStringLiteral("-"));
        auto* mas = namedWidget<QPushButton>(host, (n + "Mas").toLatin1().constData(), QStringLiteral("+"));
        menos->setFixedWidth(28);
        mas->setFixedWidth(28);
        takeFractions[i] = namedWidget<QComboBox>(host, ("ComboBox" + n).toLatin1().constData());
        takeFractions[i]->addItems(fractionItems());
        // The take number is captured by value, since the handler runs long after the loop
        // variable is gone.
        connect(mas, &QPushButton::clicked, this, [this, i] { stepTake(i, 1); });
        connect(menos, &QPushButton::clicked, this, [this, i] { stepTake(i, -1); });
        g->addWidget(takeCaptions[i], r, 0);
        g->addWidget(menos, r, 1);
        g->addWidget(takeCounters[i], r, 2);
        g->addWidget(mas, r, 3);
        g->addWidget(takeFractions[i], r, 4);
    }
    tl->addWidget(PTomas3, 1, 0, 1, 5);
    tl->setRowStretch(2, 1);
    posLayout->addWidget(PTomas);

    // The periodicity pages.
    PSPD = namedWidget<QTabWidget>(tpos, "PSPD");
    auto* dias = namedWidget<QWidget>(PSPD, "TTDias");
    auto* semanal = namedWidget<QWidget>(PSPD, "TTSemanal");
    auto* mensual = namedWidget<QWidget>(PSPD, "TTMensual");
    // The order of the tabs fixes their numbers: 0 days, 1 weekly, 2 monthly. The currentChanged
    // handler and push both translate these numbers to and from PosologyPage, so a tab inserted
    // between them means changing both.
    PSPD->addTab(dias, QStringLiteral("DIAS"));
    PSPD->addTab(semanal, QStringLiteral("SEMANAL"));
    PSPD->addTab(mensual, QStringLiteral("MENSUAL"));
    posLayout->addWidget(PSPD, 1);

    // The contents lie in a panel inside the page, so push can hide or disable them while the tab
    // itself remains.
    PTDiario = namedWidget<QWidget>(dias, "PTDiario");
    (new QVBoxLayout(dias))->addWidget(PTDiario);
    auto* dl = new QGridLayout(PTDiario);
    // Radio buttons with the same parent exclude one another, so these four form one group and the
    // three on the monthly page another. pull numbers them 1 to 4 in this order, with 0 for none.
    RBD1 = namedWidget<QRadioButton>(PTDiario, "RBD1", QStringLiteral("CADA"));
    RBD2 = namedWidget<QRadioButton>(PTDiario, "RBD2", QStringLiteral("POR CADA"));
    RBD3 = namedWidget<QRadioButton>(PTDiario, "RBD3", QStringLiteral("DIA PAR"));
    RBD4 = namedWidget<QRadioButton>(PTDiario, "RBD4", QStringLiteral("DIA IMPAR"));
    Dnum = smallEdit(PTDiario, "Dnum");
    // With 21 in DnumT and 7 in DnumD the row reads: por cada 21 dias de toma, 7 de descanso.
    DnumT = smallEdit(PTDiario, "DnumT");
    DnumD = smallEdit(PTDiario, "DnumD");
    dl->addWidget(RBD1, 0, 0);
    dl->addWidget(Dnum, 0, 1);
    dl->addWidget(namedWidget<QLabel>(PTDiario, "LDias", QStringLiteral("DIAS")), 0, 2);
    dl->addWidget(RBD2, 1, 0);
    dl->addWidget(DnumT, 1, 1);
    dl->addWidget(namedWidget<QLabel>(PTDiario, "LDiasToma", QStringLiteral("DIAS DE TOMA")), 1, 2);
    dl->addWidget(DnumD, 1, 3);
    dl->addWidget(namedWidget<QLabel>(PTDiario, "LDescanso", QStringLiteral("DE DESCANSO")), 1, 4);
    dl->addWidget(RBD3, 2, 0);
    dl->addWidget(RBD4, 3, 0);
    dl->setColumnStretch(5, 1);
    dl->setRowStretch(4, 1);

    PTsemana = namedWidget<QWidget>(semanal, "PTsemana");
    (new QVBoxLayout(semanal))->addWidget(PTsemana);
    auto* wl = new QGridLayout(PTsemana);
    wl->setSpacing(2);
    const char* dayNames[] = {"LUN", "MAR", "MIE", "JUE", "VIE", "SAB", "DOM"};
    auto* hora = namedWidget<QLabel>(PTsemana, "LHora", QStringLiteral("HORA"));
    hora->installEventFilter(this);
    wl->addWidget(hora, 0, 0);
    for (int d = 0; d < 7; ++d) {
        auto* h = namedWidget<QLabel>(PTsemana, ("LDia" + QByteArray::number(d + 1)).constData(),
                                      QLatin1String(dayNames[d]));
        h->setAlignment(Qt::AlignCenter);
        // The property counts from 0 while the object name counts from 1: LDia3 carries day 2.
        // eventFilter passes the property on to stampDay.
        h->setProperty("day", d);
        h->installEventFilter(this);
        wl->addWidget(h, 0, d + 1);
    }
    // The weekly grid is split like the four takes: the first row lies in the outer grid, the
    // others in a panel that can be hidden as one.
    PTSemana3 = namedWidget<QWidget>(PTsemana, "PTSemana3");
    auto* w3 = new QGridLayout(PTSemana3);
    w3->setSpacing(2);
    w3->setContentsMargins(0, 0, 0, 0);
    for (int t = 0; t < 4; ++t) {
        QWidget* host = t == 0 ? PTsemana : PTSemana3;
        QGridLayout* g = t == 0 ? wl : w3;
        const int r = t == 0 ? 1 : t - 1;
        rowCaptions[t] = namedWidget<QLabel>(host, ("LRow" + QByteArray::number(t + 1)).constData(), CaptionToma(t));
        rowCaptions[t]->setProperty("take", t);
        rowCaptions[t]->installEventFilter(this);
        keepWhole(rowCaptions[t], 90);
        g->addWidget(rowCaptions[t], r, 0);
        for (int d = 0; d < 7; ++d) {
            // This is the order of the editor's cells and the reverse of the split in cellName.
            // Day 2 counted from 0 with take 3 gives 2 * 4 + 3 = 11, whose name is "N3". The loops
            // over 28 cells in push and pull rely on it.
            const int index = d * 4 + t;
            cells[index] = namedWidget<QLabel>(host, cellName(index).toLatin1().constData());
            cells[index]->setFrameShape(QFrame::Box);
            cells[index]->setAlignment(Qt::AlignCenter);
            cells[index]->setMinimumSize(40, 24);
            cells[index]->setProperty("cell", index);
            // A QLabel has no click signal, so double clicks on a cell are caught by the event
            // filter, which finds the cell through its "cell" property.
            cells[index]->installEventFilter(this);
            g->addWidget(cells[index], r, d + 1);
        }
    }
    wl->addWidget(PTSemana3, 2, 0, 1, 8);
    auto* stampRow = new QHBoxLayout;
    stampRow->addWidget(namedWidget<QLabel>(PTsemana, "LDosisSemana", QStringLiteral("DOSIS")));
    auto* dMenos = namedWidget<QPushButton>(PTsemana, "DosisMenos", QStringLiteral("-"));
    DosisEnt = namedWidget<QLabel>(PTsemana, "DosisEnt", QStringLiteral("0"));
    markDataField(DosisEnt);
    DosisEnt->setFrameShape(QFrame::Box);
    DosisEnt->setMinimumWidth(30);
    DosisEnt->setAlignment(Qt::AlignCenter);
    auto* dMas = namedWidget<QPushButton>(PTsemana, "DosisMas", QStringLiteral("+"));
    dMenos->setFixedWidth(28);
    dMas->setFixedWidth(28);
    DosisPar = namedWidget<QComboBox>(PTsemana, "DosisPar");
    DosisPar->addItems(fractionItems());
    // 4 is not a take: stepTake understands it as the amount kept beside the grid for stamping
    // cells.
    connect(dMas, &QPushButton::clicked, this, [this] { stepTake(4, 1); });
    connect(dMenos, &QPushButton::clicked, this, [this] { stepTake(4, -1); });
    stampRow->addWidget(dMenos);
    stampRow->addWidget(DosisEnt);
    stampRow->addWidget(dMas);
    stampRow->addWidget(DosisPar);
    stampRow->addStretch();
    wl->addLayout(stampRow, 3, 0, 1, 8);
    // The page's spare height goes below the grid: the first take's row,
    // alone in this layout, would otherwise take it all.
    wl->setRowStretch(4, 1);

    PTMensual = namedWidget<QWidget>(mensual, "PTMensual");
    (new QVBoxLayout(mensual))->addWidget(PTMensual);
    auto* ml = new QGridLayout(PTMensual);
    RBM1 = namedWidget<QRadioButton>(PTMensual, "RBM1", QStringLiteral("LOS DIAS"));
    RBM2 = namedWidget<QRadioButton>(PTMensual, "RBM2", QStringLiteral("EL"));
    RBM3 = namedWidget<QRadioButton>(PTMensual, "RBM3", QStringLiteral("DESDE EL "));
    M1dia = smallEdit(PTMensual, "M1dia", 90);
    // The field may hold a list of days, which is why it is wider than the plain number fields.
    M1dia->setToolTip(QStringLiteral("Ej :  15 o 4,14,17 "));
    M1num = smallEdit(PTMensual, "M1num");
    M2NCur = namedWidget<QComboBox>(PTMensual, "M2NCur");
    // The positions in this list and the next are what pull stores and push selects, so the order
    // of the items is part of the data.
    M2NCur->addItems({QStringLiteral("PRIMER"), QStringLiteral("SEGUNDO"), QStringLiteral("TERCER"),
                      QStringLiteral("CUARTO"), QStringLiteral("ULTIMO")});
    M2DetCur = namedWidget<QComboBox>(PTMensual, "M2DetCur");
    M2DetCur->addItems({QStringLiteral("LUNES"), QStringLiteral("MARTES"), QStringLiteral("MIERCOLES"),
                        QStringLiteral("JUEVES"), QStringLiteral("VIERNES"), QStringLiteral("SABADO"),
                        QStringLiteral("DOMINGO"), QStringLiteral("DIA")});
    M2num = smallEdit(PTMensual, "M2num");
    M3Diad = smallEdit(PTMensual, "M3Diad", 60);
    M3Diah = smallEdit(PTMensual, "M3Diah", 60);
    M3Num = smallEdit(PTMensual, "M3Num");
    ml->addWidget(RBM1, 0, 0);
    ml->addWidget(M1dia, 0, 1);
    ml->addWidget(namedWidget<QLabel>(PTMensual, "LCadaM1", QStringLiteral("CADA")), 0, 2);
    ml->addWidget(M1num, 0, 3);
    ml->addWidget(namedWidget<QLabel>(PTMensual, "LMesesM1", QStringLiteral("MESES")), 0, 4);
    ml->addWidget(RBM2, 1, 0);
    ml->addWidget(M2NCur, 1, 1);
    ml->addWidget(M2DetCur, 1, 2);
    ml->addWidget(M2num, 1, 3);
    ml->addWidget(namedWidget<QLabel>(PTMensual, "LMesesM2", QStringLiteral("MESES")), 1, 4);
    ml->addWidget(RBM3, 2, 0);
    ml->addWidget(M3Diad, 2, 1);
    ml->addWidget(M3Diah, 2, 2);
    ml->addWidget(M3Num, 2, 3);
    ml->addWidget(namedWidget<QLabel>(PTMensual, "LMesesM3", QStringLiteral("MESES")), 2, 4);
    ml->setRowStretch(3, 1);

    // The take hours are kept, never shown.
    const char* hourNames[] = {"HD", "HC", "HT", "HN"};
    for (int i = 0; i < 4; ++i) {
        // These edits take part in push and pull like the visible ones. Leaving them out of push
        // alone would make the next pull blank the hours in the editor.
        hours[i] = namedWidget<QLineEdit>(tpos, hourNames[i]);
        hours[i]->setVisible(false);
    }

    // Connected after the tabs are in place, because adding the first tab to a QTabWidget raises
    // currentChanged too.
    connect(PSPD, &QTabWidget::currentChanged, this, [this](int page) {
        // push selects a tab and so raises this signal itself. Without this test the handler would
        // pull widgets that are only half written, overwrite the editor with old values and start
        // a push inside the running one.
        if (m_pushing)
            return;
        pull();
        editor.c.pos.setPage(page == 1       ? PosologyPage::Semanal
                                 : page == 2 ? PosologyPage::Mensual
                                             : PosologyPage::Dias);
        push();
    });

    // The diagnoses linked to the line (their actions come with the
    // follow-up screens).
    DBGDiag = namedWidget<QTableWidget>(tseg, "DBGDiag");
    DBGDiag->setColumnCount(4);
    DBGDiag->setHorizontalHeaderLabels({QStringLiteral("Código CIE-10"), QStringLiteral("Descipción CIE-10"),
                                        QStringLiteral("F. Inicio"), QStringLiteral("F. Fin")});
    // The code and date columns are as wide as their titles and values;
    // the description takes the rest.
    for (int c : {0, 2, 3})
        DBGDiag->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    DBGDiag->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    DBGDiag->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGDiag->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGDiag->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With this policy the context menu is made of the actions added to the table itself, and
    // disabling an action greys its entry.
    DBGDiag->setContextMenuPolicy(Qt::ActionsContextMenu);
    actAnadirDiag = new QAction(QStringLiteral("Añadir"), DBGDiag);
    actAnadirDiag->setObjectName(QStringLiteral("AnadirDiag"));
    actEditarDiag = new QAction(QStringLiteral("Editar"), DBGDiag);
    actEditarDiag->setObjectName(QStringLiteral("EditarDiag"));
    actBorrarDiag = new QAction(QStringLiteral("Borrar"), DBGDiag);
    actBorrarDiag->setObjectName(QStringLiteral("BorrarDiag"));
    DBGDiag->addActions({actAnadirDiag, actEditarDiag, actBorrarDiag});
    connect(actAnadirDiag, &QAction::triggered, this, &TDlgTratamientoEditarv2::AnadirDiagnostico);
    connect(actEditarDiag, &QAction::triggered, this, &TDlgTratamientoEditarv2::EditarDiagnostico);
    connect(DBGDiag, &QTableWidget::cellDoubleClicked, this, [this] {
        // A double click reaches this handler whatever the state of the action, so the disabling
        // done in Execute for query mode is tested by hand.
        if (actEditarDiag->isEnabled())
            EditarDiagnostico();
    });
    connect(actBorrarDiag, &QAction::triggered, this, &TDlgTratamientoEditarv2::BorrarDiagnostico);
    (new QVBoxLayout(tseg))->addWidget(DBGDiag);
    // The follow-up tab starts hidden; Execute decides through seguimientoVisible whether it
    // appears.
    PCMenu->setTabVisible(1, false);
    root->addWidget(PCMenu, 1);

    // Warnings and notes.
    auto* warn = new QGridLayout;
    IAVISO = namedWidget<QCheckBox>(this, "IAVISO", QStringLiteral("AVISO"));
    LAVISO = namedWidget<QLineEdit>(this, "LAVISO");
    LAVISO->setMaxLength(100);
    IAvisoMP = namedWidget<QCheckBox>(this, "IAvisoMP", QStringLiteral("AVISO : MANIPULAR CON PRECAUCION"));
    IAvisoBli = namedWidget<QCheckBox>(this, "IAvisoBli", QStringLiteral("AVISO : MEDICACION EMBLISTADA"));
    LNotas = namedWidget<QLabel>(this, "LNotas", QStringLiteral("NOTAS"));
    MemoNotas = namedWidget<QPlainTextEdit>(this, "MemoNotas");
    MemoNotas->setMaximumHeight(60);
    warn->addWidget(IAVISO, 0, 0);
    warn->addWidget(LAVISO, 0, 1);
    warn->addWidget(IAvisoMP, 1, 0);
    warn->addWidget(IAvisoBli, 1, 1);
    warn->addWidget(LNotas, 2, 0, Qt::AlignTop);
    warn->addWidget(MemoNotas, 2, 1);
    root->addLayout(warn);

    LAdd = formButton("LAdd", QStringLiteral("AÑADIR TRATAMIENTO"));
    Aceptar = formButton("Aceptar", QStringLiteral("ACEPTAR"));
    BtCancel = formButton("BtCancel", QStringLiteral("CANCELAR"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(LAdd);
    buttons->addStretch();
    buttons->addWidget(Aceptar);
    buttons->addWidget(BtCancel);
    root->addLayout(buttons);
    connect(Aceptar, &QPushButton::clicked, this, &TDlgTratamientoEditarv2::aceptar);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(LAdd, &QPushButton::clicked, this, [this] {
        // The new treatment starts from the SPD flag of the medicine when the database can be
        // read, and otherwise from the state of the present line. pull follows, so that edits not
        // yet taken over reach the editor before anadirTratamiento works on it.
        bool spd = editor.isSPD;
        if (DM)
            spd = DM->fgleerdato(QStringLiteral("SELECT SPD FROM Medicamento WHERE idMedicamento = :m"),
                                 {{QStringLiteral("m"), editor.CodigoMedicamento.toInt()}})
                      .toInt()
                != 0;
        pull();
        editor.anadirTratamiento(spd);
        push();
    });
    resize(900, 720);
}

// Writes the editor's state to the widgets: values, captions, visibility and what may be edited.
// It overwrites whatever the user typed since the last pull, so callers that want to keep those
// edits pull first.
void TDlgTratamientoEditarv2::push()
{
    // The flag stays on until the last line. A return added in between would leave it set, and the
    // periodicity tabs would stop answering.
    m_pushing = true;
    const auto& c = editor.c;
    setWindowTitle(c.caption);
    edtCodigo->setText(editor.CodigoMedicamento);
    edtNombre->setText(editor.NombreMedicamento);
    // The name read from its first letter, whole: the box as wide as a
    // name's 50 characters (a description after it scrolls into view).
    edtNombre->setCursorPosition(0);
    edtNombre->setMinimumWidth(edtNombre->fontMetrics().horizontalAdvance(editor.NombreMedicamento.left(50)) + 16);
    edtCantidad->setText(c.cantidad);
    edtCantidad->setVisible(c.cantidadShown);
    if (auto* l = findChild<QLabel*>(QStringLiteral("LCantidad")))
        l->setVisible(c.cantidadShown);
    edtMedico->setEditText(c.medico);
    // The doctor read from the first letter, whole beside the dates.
    edtMedico->lineEdit()->setCursorPosition(0);
    edtMedico->setMinimumWidth(std::max(220, edtMedico->fontMetrics().horizontalAdvance(c.medico.left(50)) + 48));
    // The widget needs some date, so a line without a start shows today, and the next pull takes
    // that date into the editor.
    edtFechaInicioTratamiento->setDate(c.inicio.isValid() ? c.inicio : QDate::currentDate());
    edtFechaFinTratamiento->setDate(c.fin);
    paintSwitch(STraActSi, STraActNo, editor.Iacttrat == 1);
    paintSwitch(QorvSi, QorvNo, editor.isSPD);
    paintSwitch(T5Si, T5No, editor.iToma5);
    paintSwitch(CMSi, CMNo, editor.iCargaManual);
    PTomaextra->setVisible(c.toma5PanelShown);
    PanelCargaManual->setVisible(c.cargaManualPanelShown);
    edtDosisEtiqueta->setText(c.dosisEtiqueta);
    edtDosisEtiqueta->setVisible(c.etiquetaShown);
    // The label has no member of its own and is found by the name given in build, so the two names
    // have to change together.
    findChild<QLabel*>(QStringLiteral("LDosisEtiqueta"))->setVisible(c.etiquetaShown);
    edtDosis->setText(c.dosisLibre);
    edtDosis->setVisible(c.dosisLibreShown);
    findChild<QLabel*>(QStringLiteral("LDosis"))->setVisible(c.dosisLibreShown);
    lProg->setText(c.progCaption);
    lProg->setVisible(c.progShown);
    IAVISO->setChecked(c.iaviso);
    LAVISO->setText(c.laviso);
    IAvisoMP->setChecked(c.avisoMP);
    IAvisoBli->setChecked(c.avisoBli);
    MemoNotas->setPlainText(c.notas);
    LAdd->setVisible(c.addShown);

    const PosologyControls& p = c.pos;
    PCMenu->setVisible(p.pageControlShown);
    PSPD->setCurrentIndex(p.page == PosologyPage::Semanal ? 1 : p.page == PosologyPage::Mensual ? 2 : 0);
    PTomas->setVisible(p.takePanelShown && !p.weeklyTableShown);
    PTomas3->setVisible(c.otherTakesShown);
    PTSemana3->setVisible(c.otherTakesShown);
    // Only the first take's captions are set here. Those of the other three keep what build or
    // cargarNombresTomas gave them.
    takeCaptions[0]->setText(c.firstTakeCaption);
    rowCaptions[0]->setText(c.firstTakeCaption);
    for (int i = 0; i < 4; ++i) {
        takeCounters[i]->setText(p.takes[size_t(i)].counter);
        takeFractions[i]->setCurrentIndex(p.takes[size_t(i)].fraction);
        hours[i]->setText(p.hours[size_t(i)]);
    }
    PTDiario->setVisible(p.dailyPanelShown);
    // Qt does not let the checked button of an exclusive group be cleared by setChecked(false).
    // With exclusivity off, a daily value of 0 leaves all four clear; with it on, the button of
    // the previous state would stay marked.
    RBD1->setAutoExclusive(false);
    RBD2->setAutoExclusive(false);
    RBD3->setAutoExclusive(false);
    RBD4->setAutoExclusive(false);
    RBD1->setChecked(p.daily == 1);
    RBD2->setChecked(p.daily == 2);
    RBD3->setChecked(p.daily == 3);
    RBD4->setChecked(p.daily == 4);
    for (QRadioButton* r : {RBD1, RBD2, RBD3, RBD4})
        r->setAutoExclusive(true);
    Dnum->setText(p.Dnum);
    DnumT->setText(p.DnumT);
    DnumD->setText(p.DnumD);
    PTsemana->setVisible(p.weeklyTableShown || p.page == PosologyPage::Semanal);
    for (int i = 0; i < 28; ++i)
        cells[i]->setText(p.cells[size_t(i)]);
    DosisEnt->setText(p.stamp.counter);
    DosisPar->setCurrentIndex(p.stamp.fraction);
    PTMensual->setVisible(p.monthlyPanelShown);
    // The monthly group needs the same treatment, as 0 means that none of the three is marked.
    for (QRadioButton* r : {RBM1, RBM2, RBM3})
        r->setAutoExclusive(false);
    RBM1->setChecked(p.monthly == 1);
    RBM2->setChecked(p.monthly == 2);
    RBM3->setChecked(p.monthly == 3);
    for (QRadioButton* r : {RBM1, RBM2, RBM3})
        r->setAutoExclusive(true);
    M1dia->setText(p.M1dia);
    M1num->setText(p.M1num);
    M2NCur->setCurrentIndex(p.M2NCur);
    M2DetCur->setCurrentIndex(p.M2DetCur);
    M2num->setText(p.M2num);
    M3Diad->setText(p.M3Diad);
    M3Diah->setText(p.M3Diah);
    M3Num->setText(p.M3Num);

    // Read-only: what may not change is disabled; the notes stay readable.
    const bool ro = c.readOnly;
    // The + and - buttons and the active switch are not in this list; their handlers, stepTake and
    // switchClicked, return at once in query mode.
    for (QWidget* w : std::initializer_list<QWidget*>{
             edtMedico, edtFechaInicioTratamiento, edtFechaFinTratamiento, Button1, edtDosis, PTDiario, PTMensual,
             edtDosisEtiqueta, PanelSPD, IAVISO, LAVISO, IAvisoMP, IAvisoBli, lProg, PTomaextra, PanelCargaManual})
        w->setEnabled(!ro);
    // The fraction boxes change their value without going through a handler that could refuse it,
    // so they are disabled directly.
    for (QComboBox* f : takeFractions)
        f->setEnabled(!ro);
    DosisPar->setEnabled(!ro);
    MemoNotas->setReadOnly(ro);
    m_pushing = false;
}

// Reads back the values that the widgets hold. The switches, the page and the visibility flags are
// not read, since they change through the editor's own methods. A push has to come first: before
// it the widgets are blank, and their emptiness would replace the line's data.
void TDlgTratamientoEditarv2::pull()
{
    auto& c = editor.c;
    c.medico = edtMedico->currentText();
    c.inicio = edtFechaInicioTratamiento->date();
    c.fin = edtFechaFinTratamiento->date();
    // Typed text that is not a date is flagged apart, so that it is not mistaken for an end date
    // left empty on purpose.
    c.finIlegible = !edtFechaFinTratamiento->isValid();
    c.dosisEtiqueta = edtDosisEtiqueta->text();
    c.dosisLibre = edtDosis->text();
    c.iaviso = IAVISO->isChecked();
    c.laviso = LAVISO->text();
    c.avisoMP = IAvisoMP->isChecked();
    c.avisoBli = IAvisoBli->isChecked();
    c.notas = MemoNotas->toPlainText();
    PosologyControls& p = c.pos;
    for (int i = 0; i < 4; ++i) {
        // The counters are labels that the user cannot type in. Their text returns what push
        // wrote, and the changes come from stepTake.
        p.takes[size_t(i)].counter = takeCounters[i]->text();
        p.takes[size_t(i)].fraction = takeFractions[i]->currentIndex();
        p.hours[size_t(i)] = hours[i]->text();
    }
    // No marked button gives 0, which push turns back into an unmarked group.
    p.daily = RBD1->isChecked() ? 1 : RBD2->isChecked() ? 2 : RBD3->isChecked() ? 3 : RBD4->isChecked() ? 4 : 0;
    p.Dnum = Dnum->text();
    p.DnumT = DnumT->text();
    p.DnumD = DnumD->text();
    for (int i = 0; i < 28; ++i)
        p.cells[size_t(i)] = cells[i]->text();
    p.stamp.counter = DosisEnt->text();
    p.stamp.fraction = DosisPar->currentIndex();
    p.monthly = RBM1->isChecked() ? 1 : RBM2->isChecked() ? 2 : RBM3->isChecked() ? 3 : 0;
    p.M1dia = M1dia->text();
    p.M1num = M1num->text();
    p.M2NCur = M2NCur->currentIndex();
    p.M2DetCur = M2DetCur->currentIndex();
    p.M2num = M2num->text();
    p.M3Diad = M3Diad->text();
    p.M3Diah = M3Diah->text();
    p.M3Num = M3Num->text();
}

// Handles a click on either half of a switch. The buttons are not repainted here: the editor takes
// the new state, and push then paints what it really holds, together with the panels that depend
// on it.
void TDlgTratamientoEditarv2::switchClicked(QPushButton* which)
{
    if (editor.ModoConsulta || which->property("chosen").toBool())
        return;
    pull();
    if (which == STraActSi || which == STraActNo)
        editor.setActive(which == STraActSi);
    else if (which == QorvSi || which == QorvNo)
        editor.setBlistered(which == QorvSi);
    else if (which == T5Si || which == T5No)
        editor.setToma5(which == T5Si);
    else if (which == CMSi || which == CMNo)
        editor.setCargaManual(which == CMSi);
    push();
}

// Raises or lowers one amount by a step. take is 0 to 3 for the takes of the day and 4 for the
// stamp; just the sign of delta counts, not its size. What happens at the lower end is up to
// TakeAmount.
void TDlgTratamientoEditarv2::stepTake(int take, int delta)
{
    if (editor.ModoConsulta)
        return;
    pull();
    // The reference points into the editor itself, so the step changes the state that push shows
    // next.
    TakeAmount& t = take == 4 ? editor.c.pos.stamp : editor.c.pos.takes[size_t(take)];
    if (delta > 0)
        t.increment();
    else
        t.decrement();
    push();
}

// Serves the double clicks on the weekly grid and on the doctor's field, and notices when the
// doctor's field is left. Double clicks handled here return true and go no further.
bool TDlgTratamientoEditarv2::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        auto& p = editor.c.pos;
        // A property that was never set comes back as an invalid QVariant. That is how cells, day
        // headings and row captions are told apart, while the hour heading has none of the three
        // and is known by its name.
        const QVariant cell = watched->property("cell");
        const QVariant day = watched->property("day");
        const QVariant take = watched->property("take");
        if (cell.isValid() || day.isValid() || take.isValid() || watched->objectName() == QLatin1String("LHora")) {
            if (cell.isValid() && editor.ModoConsulta)
                return true;
            pull();
            if (cell.isValid())
                p.stampCell(cell.toInt());
            else if (day.isValid())
                p.stampDay(day.toInt());
            else if (take.isValid())
                p.stampTake(take.toInt());
            else
                p.stampDay(0);
            push();
            return true;
        }
        if (watched == edtMedico || watched == edtMedico->lineEdit()) {
            ShowDlgMedicos(this);
            // clear also empties the text of an editable box, so it is kept aside and put back
            // once the list, which the doctors dialog may have changed, has been loaded again.
            const QString typed = edtMedico->currentText();
            edtMedico->clear();
            edtMedico->addItems(MedicosOrdenados(ListaMedicosPreferencias()));
            edtMedico->setEditText(typed);
            return true;
        }
    }
    // medicoLeft may ask a question, so it runs only while the dialog is on screen. The event
    // still goes on to the base class, and the field is left as usual.
    if (DejaCampoMedico(edtMedico, watched, event) && isVisible())
        medicoLeft();
    return TQorvDlgForm::eventFilter(watched, event);
}

// Offers to add a doctor who is not yet in the list. The name may stay in the line whatever the
// answer is; only the shared list is in question. A blank field or query mode asks nothing.
void TDlgTratamientoEditarv2::medicoLeft()
{
    const QString text = edtMedico->currentText().toUpper();
    if (text.trimmed().isEmpty() || editor.ModoConsulta)
        return;
    // The field is rewritten in capitals before the list is consulted, so a name already listed is
    // turned into capitals too.
    edtMedico->setEditText(text);
    QStringList list = ListaMedicosPreferencias();
    if (MedicoEnLista(list, text))
        return;
    // The list offers its names to every line and record: one they cannot
    // store never goes into it.
    if (text.trimmed().size() > AnchoMedico()) {
        // The name is kept out of the list without further questions, and the text stays in the
        // field.
        MensajeAviso(MedicoDemasiadoLargo(text.trimmed()));
        return;
    }
    if (Confirmar(Lng(QStringLiteral("QST_ANADIR_MEDICO_LISTA"),
                      QStringLiteral("¿DESEA AÑADIR ESTE MEDICO A LA LISTA DE MEDICOS?")))
        != kAnswerYes)
        return;
    // The whole list is written back, not just the new entry, so it has to be the one read above
    // with the name added.
    list << text.trimmed();
    GuardarListaMedicos(list);
    edtMedico->addItem(text);
    edtMedico->setEditText(text);
}

// Replaces the standard take captions with the patient's own, in the list of takes and in the
// weekly grid alike. DescTomas holds them in take order, separated by semicolons. "A;;C" can
// rename takes 0 and 2: take 1 is blank and take 3 is missing, so both keep the caption they have.
void TDlgTratamientoEditarv2::cargarNombresTomas()
{
    if (!DM)
        return;
    // A line without a patient of its own uses the active one.
    int patient = editor.idpacienteTra.toInt();
    if (patient <= 0)
        patient = DM->idPacienteActivo();
    const QStringList names = DM->fgleerdato(QStringLiteral("SELECT DescTomas FROM Paciente WHERE idPaciente = :p"),
                                             {{QStringLiteral("p"), patient}})
                                  .toString()
                                  .split(u';');
    // The first take is left out of the loop because it has a condition of its own below. The
    // bound on names.size() covers short lists, and an empty DescTomas splits into one empty name
    // that changes nothing.
    for (int i = 1; i < 4 && i < names.size(); ++i) {
        if (names.at(i).trimmed().isEmpty())
            continue;
        takeCaptions[i]->setText(names.at(i));
        rowCaptions[i]->setText(names.at(i));
    }
    // With iToma5 set, the first take keeps the caption that push took from the editor.
    if (!editor.iToma5 && !names.isEmpty() && !names.at(0).trimmed().isEmpty()) {
        takeCaptions[0]->setText(names.at(0));
        rowCaptions[0]->setText(names.at(0));
    }
}

// Loads the line into the editor, shows it and runs the dialog; true means that it was accepted.
// The order matters: push needs what CargarControles prepares, and the patient's take names come
// after push, which writes the first caption itself.
bool TDlgTratamientoEditarv2::Execute()
{
    editor.CargarControles();
    edtMedico->clear();
    // Filling an emptied combo box makes its first item current. push comes later and replaces
    // that name with the doctor of the line.
    edtMedico->addItems(MedicosOrdenados(ListaMedicosPreferencias()));
    push();
    cargarNombresTomas();
    if (editor.pais == QLatin1String("9")) {
        LNotas->setText(QStringLiteral("Rx#  "));
        MemoNotas->setMaximumHeight(28);
    }
    PCMenu->setCurrentIndex(0);
    PCMenu->setTabVisible(1, seguimientoVisible());
    for (QAction* a : {actAnadirDiag, actEditarDiag, actBorrarDiag})
        a->setEnabled(!editor.ModoConsulta);
    CargarDiagnosticos();
    // The warning about a posology that could not be read comes before exec, so the user learns of
    // it before working on the line.
    if (!editor.unreadablePosology.isEmpty())
        MensajeAviso(PosologiaNoValidaTexto(editor.unreadablePosology));
    return exec() == QDialog::Accepted;
}

// The tab needs a data module, the follow-up setting, the user's right and a diagnosis screen that
// can be opened. DM is tested first because Puede receives it dereferenced.
bool TDlgTratamientoEditarv2::seguimientoVisible() const
{
    return DM && SeguimientoActivo() && Puede(*DM, Derecho::Seguimiento)
        && screenAvailable(screenname::SelectDiagnosis);
}

// Rebuilds the table from the database. A line that has not been stored has no positive idSPD, so
// it has nothing to look up and the table stays empty.
void TDlgTratamientoEditarv2::CargarDiagnosticos()
{
    // Emptied before the query, so that a failed read cannot leave the previous rows looking
    // current.
    DBGDiag->setRowCount(0);
    if (!DM || editor.idSPD <= 0)
        return;
    try {
        const MemTable t = DiagnosticosDeLinea(*DM, editor.idSPD);
        DBGDiag->setRowCount(t.rowCount());
        for (int r = 0; r < t.rowCount(); ++r) {
            const auto fecha = [&](const char* f) {
                // A missing date becomes an empty text, since an invalid QDate formats to an empty
                // string.
                return t.value(r, QLatin1String(f)).toDate().toString(QStringLiteral("dd/MM/yyyy"));
            };
            auto* cod = new QTableWidgetItem(t.value(r, QStringLiteral("CodDiag")).toString());
            // The key of the diagnosis travels on the item of column 0, where the edit and delete
            // actions read it back.
            cod->setData(Qt::UserRole, t.value(r, QStringLiteral("IDDiag")));
            DBGDiag->setItem(r, 0, cod);
            DBGDiag->setItem(r, 1, new QTableWidgetItem(t.value(r, QStringLiteral("DescDiag")).toString()));
            DBGDiag->setItem(r, 2, new QTableWidgetItem(fecha("fecini")));
            DBGDiag->setItem(r, 3, new QTableWidgetItem(fecha("fecfin")));
        }
    } catch (const std::exception& e) {
        AppException(QString::fromUtf8(e.what()));
    }
}

// Stores the line without closing the dialog, for actions that need it in the database. On false
// the caller has to stop, as nothing was saved and saveRefused may even have closed the dialog.
// Invalid data is reported here and leaves the dialog as it was.
bool TDlgTratamientoEditarv2::guardarLinea()
{
    if (editor.ModoConsulta || !DM)
        return false;
    pull();
    if (const auto problem = editor.ValidarDatos()) {
        MensajeError(problem->message);
        return false;
    }
    QString why;
    if (!editor.GuardarTratamiento(*DM, &why)) {
        saveRefused(why);
        return false;
    }
    return true;
}

// Decides what follows a refused save. If nobody else touched the line, the reason is shown and
// the user's edits stay. If it was changed elsewhere, the stored version replaces them. If it was
// deleted, or cannot be reloaded, the dialog closes as cancelled.
void TDlgTratamientoEditarv2::saveRefused(const QString& why)
{
    switch (editor.cambiadaFuera) {
    case TreatmentLineEditor::CambioFuera::Ninguno:
        MensajeError(
            Lng(QStringLiteral("ERR_GUARDAR_TRATAMIENTO"), QStringLiteral("NO SE HA PODIDO GUARDAR EL TRATAMIENTO"))
            + QStringLiteral("\n") + why);
        return;
    case TreatmentLineEditor::CambioFuera::Cambiada:
        MensajeAviso(why);
        // Both callers have tested DM before saving, so it can be dereferenced. After a reload
        // there is no pull, since the widgets still hold the edits that the stored version
        // replaces; the take names are set again because push has reset the first one.
        if (editor.RecargarLinea(*DM)) {
            push();
            cargarNombresTomas();
            return;
        }
        break;
    case TreatmentLineEditor::CambioFuera::Borrada:
        MensajeAviso(why);
        break;
    }
    // Gone: nothing is left to show or save.
    reject();
}

// Lets the user choose a diagnosis and links it to this line.
void TDlgTratamientoEditarv2::AnadirDiagnostico()
{
    // The order of the tests matters: the line is saved only if the diagnosis screen can be used,
    // and linking needs the idSPD of a stored line.
    if (!seguimientoVisible() || !guardarLinea())
        return;
    const int patient = editor.idpacienteTra.toInt() > 0 ? editor.idpacienteTra.toInt() : DM->idPacienteActivo();
    // The screen receives a pointer to this local map and leaves its answer there, so the map must
    // outlive the call and the answer is expected once openScreenWith returns.
    QVariantMap result;
    openScreenWith(screenname::SelectDiagnosis,
                   {{QStringLiteral("idPaciente"), patient},
                    {QStringLiteral("seleccion"), true},
                    {QStringLiteral("result"), QVariant::fromValue(&result)}});
    // A key that was not filled in converts to 0, so leaving the screen without a choice links
    // nothing.
    const int idDiag = result.value(QStringLiteral("idDiag")).toInt();
    if (idDiag <= 0)
        return;
    try {
        VincularLineaDiagnostico(*DM, idDiag, editor.idSPD, patient);
    } catch (const std::exception& e) {
        AppException(QString::fromUtf8(e.what()));
    }
    // Reloaded after a failure as well, so the table shows what is really stored.
    CargarDiagnosticos();
}

// Opens the selected diagnosis after saving the line. The row is remembered beforehand because
// reloading the table drops the selection.
void TDlgTratamientoEditarv2::EditarDiagnostico()
{
    const int row = DBGDiag->currentRow();
    if (row < 0 || !DBGDiag->item(row, 0) || !seguimientoVisible() || !guardarLinea())
        return;
    openScreenWith(screenname::DiagnosisEdit, {{QStringLiteral("idDiag"), DBGDiag->item(row, 0)->data(Qt::UserRole)}});
    CargarDiagnosticos();
    // The row is selected again by position, and only if the reloaded table still reaches that
    // far.
    if (row < DBGDiag->rowCount())
        DBGDiag->selectRow(row);
}

// Removes the link between the selected diagnosis and the line once the user has confirmed. The
// line need not be saved first: CargarDiagnosticos lists rows only for a line with a positive
// idSPD, so a selected row implies a stored line.
void TDlgTratamientoEditarv2::BorrarDiagnostico()
{
    const int row = DBGDiag->currentRow();
    if (row < 0 || !DBGDiag->item(row, 0) || !DM || editor.ModoConsulta)
        return;
    if (Confirmar(PreguntaBorrarRegistro()) != kAnswerYes)
        return;
    try {
        DesvincularLineaDiagnostico(*DM, DBGDiag->item(row, 0)->data(Qt::UserRole).toInt(), editor.idSPD);
    } catch (const std::exception& e) {
        AppException(QString::fromUtf8(e.what()));
    }
    CargarDiagnosticos();
}

// Validates and stores the line, and closes the dialog only when that worked. In query mode it
// closes as accepted without reading or writing anything.
void TDlgTratamientoEditarv2::aceptar()
{
    if (editor.ModoConsulta) {
        accept();
        return;
    }
    pull();
    if (const auto problem = editor.ValidarDatos()) {
        MensajeError(problem->message);
        // The validation names the widget at fault by object name. It gets the focus only if it
        // can be seen, as it may lie on a hidden panel or on the other tab.
        if (auto* w = findChild<QWidget*>(problem->control)) {
            if (w->isVisible())
                w->setFocus();
        }
        return;
    }
    if (!DM)
        return;
    QString why;
    // saveRefused chooses between keeping the dialog open and closing it, so nothing more may be
    // done with the line after it.
    if (!editor.GuardarTratamiento(*DM, &why)) {
        saveRefused(why);
        return;
    }
    accept();
}

} // namespace qorv

#include "moc_DlgTratamientoEditar.cpp"
