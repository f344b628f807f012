/*
 * Shows one load's adherence in a modal dialog: the drawn blister, the figures with an editable
 * comment, and a table per medication. The constructor builds the widgets and the columns of
 * m_table, then UICragarCarga reads the load and fills everything from that one row.
 * fillMedication turns m_table into grid rows and totals, both on loading and when the detail box
 * is toggled. The state that ties these together is m_id, the comment as read and m_threshold, so
 * a load has to be shown before the toggle or the save has anything to work on.
 */
#include "validation/ui/FDlgAdherenciaBlister.h"

#include "app/ui/MessageDialogs.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "machine/DispenserTcp.h"
#include "settings/PharmacyChecks.h"
#include "settings/Preferences.h"
#include "validation/Adherence.h"
#include "validation/BlisterView.h"
#include "validation/LoadAsShown.h"
#include "validation/LoadLife.h"
#include "validation/ValidationHeader.h"
#include "validation/ui/AdherenceUi.h"
#include "validation/ui/BlisterDrawing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <tuple>

namespace qorv {

// Builds the widgets only; no load is read here. Both dm and dispenser are kept without being
// owned, so they must outlive the dialog, and dispenser may be null.
TFDlgAdherenciaBlister::TFDlgAdherenciaBlister(TDM& dm, TDispenserTCP* dispenser, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_dm(dm)
    , m_dispenser(dispenser)
{
    setObjectName(QStringLiteral("FDlgAdherenciaBlister"));
    setWindowTitle(QStringLiteral("Cumplimiento del Blister"));
    auto* root = new QVBoxLayout(this);
    auto* head = new QGridLayout;
    LBlister = namedWidget<QLabel>(this, "LBlister");
    LFFinicio = namedWidget<QLabel>(this, "LFFinicio");
    LFfin = namedWidget<QLabel>(this, "LFfin");
    // Each caption and value pair takes two columns, so the three pairs fill columns 0 to 5. The
    // return boxes below restart at column 0 and line up with them.
    int col = 0;
    for (auto [name, caption, value] :
         {std::tuple{"LNBlister", "Nº BLISTER :", LBlister}, std::tuple{"LIni", "FECHA INICIO :", LFFinicio},
          std::tuple{"LFin", "FECHA FIN :", LFfin}}) {
        // fromUtf8 is needed here because "Nº" holds a character outside ASCII; the other caption
        // loops have plain ASCII and can use QLatin1String.
        head->addWidget(namedWidget<QLabel>(this, name, QString::fromUtf8(caption)), 0, col++);
        head->addWidget(value, 0, col++);
    }
    MOTIVO = namedWidget<QComboBox>(this, "MOTIVO");
    PRM = namedWidget<QComboBox>(this, "PRM");
    Intervencion = namedWidget<QComboBox>(this, "Intervencion");
    const bool province20 = EsProvincia20Marcada();
    col = 0;
    for (auto [name, caption, box] : {std::tuple{"LMOTIVO", "MOTIVO :", MOTIVO}, std::tuple{"LPRM", "PRM : ", PRM},
                                      std::tuple{"LIntervencion", "INTERVENCION : ", Intervencion}}) {
        box->setEnabled(false);
        // The boxes get no items, and setCurrentText on a non-editable box only selects an
        // existing item. Being editable lets them show whatever text the load holds, while being
        // disabled keeps the user from changing it.
        box->setEditable(true);
        auto* l = namedWidget<QLabel>(this, name, QLatin1String(caption));
        l->setVisible(province20);
        box->setVisible(province20);
        head->addWidget(l, 1, col++);
        head->addWidget(box, 1, col++);
    }
    root->addLayout(head);
    PageControl1 = namedWidget<QTabWidget>(this, "PageControl1");
    auto* tomas = new QWidget;
    tomas->setObjectName(QStringLiteral("TToma"));
    auto* tl = new QHBoxLayout(tomas);
    Blister = new BlisterDrawing(tomas);
    Blister->setObjectName(QStringLiteral("Blister"));
    tl->addWidget(Blister, 3);
    auto* figs = new QGridLayout;
    PORTOMAS = namedWidget<QLabel>(this, "PORTOMAS");
    TCorrectas = namedWidget<QLabel>(this, "TCorrectas");
    Tincorrectas = namedWidget<QLabel>(this, "Tincorrectas");
    int row = 0;
    for (auto [name, caption, value] :
         {std::tuple{"LPor", "% CUMPLIMIENTO :", PORTOMAS}, std::tuple{"LCorr", "TOMAS CORRECTAS :", TCorrectas},
          std::tuple{"LIncorr", "TOMAS INCORRECTAS :", Tincorrectas}}) {
        figs->addWidget(namedWidget<QLabel>(this, name, QLatin1String(caption)), row, 0);
        figs->addWidget(value, row++, 1);
    }
    // Red or green against the threshold: the scheme colour that a shown
    // dialog gives its labels must leave these two alone.
    setWidgetTag(PORTOMAS, 1);
    QFont big = PORTOMAS->font();
    big.setPointSize(16);
    big.setBold(true);
    PORTOMAS->setFont(big);
    // The row counter goes on from the three figures, so this caption lands in row 3 and the
    // comment box in row 4, both across the two columns.
    figs->addWidget(namedWidget<QLabel>(this, "LComent", QStringLiteral("COMENTARIOS ")), row++, 0, 1, 2);
    Coment = namedWidget<QPlainTextEdit>(this, "Coment");
    figs->addWidget(Coment, row++, 0, 1, 2);
    tl->addLayout(figs, 2);
    PageControl1->addTab(tomas, QStringLiteral("Tomas"));
    auto* meds = new QWidget;
    meds->setObjectName(QStringLiteral("TMedicamentos"));
    auto* ml = new QVBoxLayout(meds);
    DBGrid2 = adhGrid(meds, "DBGrid2",
                      {QStringLiteral("Cod."), QStringLiteral("Medicamento"), QStringLiteral("Toma"),
                       QStringLiteral("En el blister"), QStringLiteral("Retornados"), QStringLiteral("Adherencia")});
    ml->addWidget(DBGrid2, 1);
    auto* totals = new QHBoxLayout;
    LenBlister = namedWidget<QLabel>(this, "LenBlister");
    LRetor = namedWidget<QLabel>(this, "LRetor");
    Ladherencia = namedWidget<QLabel>(this, "Ladherencia");
    setWidgetTag(Ladherencia, 1);
    for (QLabel* l : {LenBlister, LRetor, Ladherencia})
        totals->addWidget(l);
    IverDet = namedWidget<QCheckBox>(this, "IverDet", QStringLiteral("Ver detalle por toma"));
    totals->addWidget(IverDet);
    ml->addLayout(totals);
    PageControl1->addTab(meds, QStringLiteral("Medicamentos"));
    root->addWidget(PageControl1, 1);
    Aceptar = namedWidget<QPushButton>(this, "Aceptar", QStringLiteral("SALIR"));
    root->addLayout(buttonRow({Aceptar}));
    // SALIR saves before it closes. With m_id still 0 no load was shown and nothing is saved. On a
    // conflict the dialog stays open and reloads, which makes the other workstation's text the new
    // baseline: read "A", typed "B", stored "C" gives a box showing "C", and the next click
    // compares against "C".
    connect(Aceptar, &QPushButton::clicked, this, [this] {
        // The comment only when changed here, and never over one another
        // workstation saved since it was shown.
        if (m_id
            && GuardarComentarioCarga(m_dm, m_id, m_comentLeido, Coment->toPlainText())
                == RowEditOutcome::ChangedElsewhere) {
            MensajeAviso(LoadChangedElsewhereText());
            UICragarCarga(m_id);
            return;
        }
        accept();
    });
    // The table is emptied before it is filled again so that the rows of the two levels of detail
    // do not mix. The load itself is not read again, so a comment being typed survives the toggle.
    connect(IverDet, &QCheckBox::toggled, this, [this](bool on) {
        m_table.emptyDataSet();
        AdhMedi_CargaAdherencia(m_dm, m_id, on, false, m_table);
        fillMedication(on);
    });
    // The columns must exist before the first fill, since fillMedication and the totals look the
    // values up by field name.
    AdhMedi_CreateMediAdherencia(m_table);
    resize(1000, 640);
    formCreated();
}

// Copies m_table into the grid as it stands. Callers must have filled the table and, for the
// colours to be right, set m_threshold first.
void TFDlgAdherenciaBlister::fillMedication(bool)
{
    DBGrid2->setRowCount(m_table.rowCount());
    for (int r = 0; r < m_table.rowCount(); ++r) {
        const QVariant adh = m_table.value(r, QStringLiteral("Adherencia"));
        DBGrid2->setItem(r, 0, adhItem(m_table.value(r, QStringLiteral("Idmedicamento"))));
        DBGrid2->setItem(r, 1, adhItem(m_table.value(r, QStringLiteral("Medicamento"))));
        DBGrid2->setItem(r, 2, adhItem(m_table.value(r, QStringLiteral("Desctomadia"))));
        DBGrid2->setItem(r, 3, adhItem(NumeroGeneral(m_table.value(r, QStringLiteral("NumPastillas_Atomar")))));
        DBGrid2->setItem(r, 4, adhItem(NumeroGeneral(m_table.value(r, QStringLiteral("NumPastillas_NoTomadas")))));
        DBGrid2->setItem(
            r, 5, adhItem(NumeroGeneral(adh), !adh.isNull() && adh.toDouble() < m_threshold ? kAdhRed : kAdhGreen));
    }
    // The totals are summed from the same table as the rows, so they follow whichever level of
    // detail is shown.
    const MedicationTotals t = SumarAdherencia(m_table);
    LenBlister->setText(NumeroGeneral(t.atomar.toDouble()));
    LRetor->setText(NumeroGeneral(t.noTomadas.toDouble()));
    Ladherencia->setText(NumeroGeneral(t.adherencia()));
}

// Loads everything the dialog shows for one load, and is run again after a save conflict. The
// order matters in two places: the merged adherence feeds both the figures and the drawing, and
// the threshold must be known before the medication rows are coloured.
void TFDlgAdherenciaBlister::UICragarCarga(int idRecarga)
{
    const auto found = m_dm.rows(QStringLiteral("SELECT ") + tableColumns(m_dm.mainDb(), QStringLiteral("Recarga"))
                                     + QStringLiteral(" FROM Recarga WHERE idRecarga = :id"),
                                 {{QStringLiteral("id"), idRecarga}});
    if (found.empty())
        return;
    // Set only once the row is found, so the save and the detail toggle keep pointing at the load
    // on screen when an id does not exist.
    m_id = idRecarga;
    const QVariantMap& row = found.front();
    // Normally the patient and the load's reference are joined, so patient 12 with reference 7
    // reads "12-7". With province 19 marked, BFRefRecarga stands alone.
    LBlister->setText(EsProvincia19Marcada() ? rowValue(row, QStringLiteral("BFRefRecarga")).toString()
                                             : rowValue(row, QStringLiteral("idPaciente")).toString()
                              + QStringLiteral("-") + rowValue(row, QStringLiteral("refRecarga")).toString());
    LFFinicio->setText(adhDate(rowValue(row, QStringLiteral("FechaInicio"))));
    LFfin->setText(adhDate(rowValue(row, QStringLiteral("FechaFin"))));
    // This is the baseline GuardarComentarioCarga gets on leaving. It must be taken from the same
    // row as the text put in the box, or an untouched comment would look edited.
    m_comentLeido = rowValue(row, QStringLiteral("Coment")).toString();
    Coment->setPlainText(m_comentLeido);
    PRM->setCurrentText(ShownReturnReason(rowValue(row, QStringLiteral("prmdev")).toString()));
    MOTIVO->setCurrentText(ShownReturnReason(rowValue(row, QStringLiteral("motivodev")).toString()));
    Intervencion->setCurrentText(rowValue(row, QStringLiteral("InterDEV")).toString());
    // The merged text is a list separated by semicolons with one mark per cell, in the same cell
    // order as UsoAlveolo.
    const QString merged = UnirAdherencia(rowValue(row, QStringLiteral("Adherencia")).toString(),
                                          rowValue(row, QStringLiteral("Adherencia_d")).toString());
    // A load counts as returned when FechaRetornado holds a valid date; a null or unreadable one
    // counts as not returned.
    const bool entregado = dbToDate(rowValue(row, QStringLiteral("FechaRetornado"))).isValid();
    const ExtraTake extra = uI_Adherencoatoma5(m_dm, idRecarga);
    const QString uso = rowValue(row, QStringLiteral("UsoAlveolo")).toString();
    const BlisterFigures f = TAdherencia::Calc_Datos_Adherencia_BlisterConT5(extra, merged, uso, entregado);
    PORTOMAS->setText(QString::number(f.porcentaje));
    TCorrectas->setText(QString::number(f.buenas));
    Tincorrectas->setText(QString::number(f.malas()));

    // The drawing: the 7 x 3 blister for its loads, the round one with the
    // machine answering or by preference, else the grid.
    const bool machine = m_dispenser && m_dispenser->HasClients();
    // Form 1 is drawn round whatever the preference. For the other loads a connected machine wins
    // over the preference: TipoBlister 1 gives the square grid only while no client is connected,
    // and without Preferences the view is round.
    if (rowValue(row, QStringLiteral("FormaBlister")).toInt() == 1) {
        Blister->setForm(BlisterDrawing::Form::Cells21);
        Blister->setView(BlisterDrawing::View::Round);
    } else {
        Blister->setForm(BlisterDrawing::Form::Cells28);
        Blister->setView(machine || !Preferences || Preferences->TipoBlister == 0 ? BlisterDrawing::View::Round
                                                                                  : BlisterDrawing::View::Square);
    }
    // The vector must hold at least 29 tables: 0 to 27 are the cells numbered 1 to 28, and 28 is
    // the extra take drawn in the centre.
    const std::vector<MemTable> cells = CeldasAdherencia(m_dm, idRecarga);
    Blister->clearCells();
    const QStringList a = merged.split(u';');
    const QStringList u = uso.split(u';');
    // Cells count from 1 and the lists from 0. With adherence "0;-;1" and use "1;1;1", cell 1 gets
    // the marked colour, cell 2 is hidden and cell 3 stays plain. QStringList::value gives an
    // empty string past the end, so a short list leaves the remaining cells visible and unmarked.
    for (int c = 1; c <= 28; ++c) {
        BlisterDrawing::CellLook look;
        look.markShown = false;
        const QString av = a.value(c - 1);
        QString uv = u.value(c - 1);
        // A dash in the adherence overrides the cell's use. This has to come before the test
        // below, which is what hides the cell.
        if (av == QLatin1String("-"))
            uv = QStringLiteral("0");
        if (uv == QLatin1String("0")) {
            look.visible = false;
        } else if (av == QLatin1String("0") || av == QLatin1String("2") || av == QLatin1String("4")) {
            look.fill = BlisterDrawing::markedColour();
            look.textColour = Qt::white;
        }
        double portions = 0;
        const MemTable& cell = cells[size_t(c - 1)];
        for (int r = 0; r < cell.rowCount(); ++r)
            portions += cell.value(r, QStringLiteral("Porciones")).toDouble();
        // The sum is cut to a whole number and padded to two characters: portions of 1.5 and 1 add
        // up to 2.5 and show as " 2". A cell without rows gets no text at all, not a zero.
        if (cell.rowCount() > 0)
            look.text = QString::number(int(portions)).rightJustified(2, u' ');
        look.parts = PartesAlveolo(cell);
        Blister->setCell(c, look);
    }
    // The centre keeps its fraction, unlike the cells. It takes the marked colour when numToma5Mal
    // is not zero, and is shown only if its portions do not add up to zero.
    double extraPortions = 0;
    for (int r = 0; r < cells[28].rowCount(); ++r)
        extraPortions += cells[28].value(r, QStringLiteral("Porciones")).toDouble();
    BlisterDrawing::CellLook centre;
    centre.markShown = false;
    centre.text = NumeroGeneral(extraPortions);
    centre.parts = PartesAlveolo(cells[28]);
    if (extra.numToma5Mal)
        centre.fill = BlisterDrawing::markedColour();
    Blister->setCell(BlisterDrawing::kCentre, centre);
    Blister->setCentreShown(extraPortions != 0);

    m_table.emptyDataSet();
    // The cells already read for the drawing are handed on, so the drawing and the medication
    // table rest on the same data.
    AdhMedi_CargaAdherenciaSoloAdhe(m_dm, idRecarga, false, false, cells, m_table);
    // The threshold is worked out from the patient's own JCumpliBlister by PorBlisterCumpli. It
    // comes before fillMedication because the Adherencia column is coloured by it.
    m_threshold = AdherenciaGlobal().PorBlisterCumpli(
        m_dm.fgleerdato(QStringLiteral("SELECT JCumpliBlister FROM Paciente WHERE idPaciente = :p"),
                        {{QStringLiteral("p"), rowValue(row, QStringLiteral("idPaciente"))}}));
    fillMedication(false);
    QPalette pal = PORTOMAS->palette();
    // Reaching the threshold is enough: with 95, a figure of 95 is green and 94 is red.
    pal.setColor(QPalette::WindowText, f.porcentaje >= m_threshold ? kAdhGreen : kAdhRed);
    PORTOMAS->setPalette(pal);
    const MedicationTotals t = SumarAdherencia(m_table);
    QPalette pal2 = Ladherencia->palette();
    // Same rule as in the grid: a total without a value is green, not red.
    pal2.setColor(QPalette::WindowText,
                  !t.adherencia().isNull() && t.adherencia().toDouble() < m_threshold ? kAdhRed : kAdhGreen);
    Ladherencia->setPalette(pal2);
    PageControl1->setCurrentIndex(0);
}

// Fills the dialog before exec so that it opens with its data, then blocks until it is closed. A
// null dispenser leaves the view to the load's form and the preference.
void VerAdherenciaBlister(TDM& dm, int idRecarga, TDispenserTCP* dispenser, QWidget* parent)
{
    TFDlgAdherenciaBlister dlg(dm, dispenser, parent);
    dlg.UICragarCarga(idRecarga);
    dlg.exec();
}

} // namespace qorv

#include "moc_FDlgAdherenciaBlister.cpp"
