/*
 * Holds one treatment line while it is edited and writes it to the SPD table. A stored row goes
 * into the members, CargarControles turns the members into the controls in c, ValidarDatos checks
 * those controls, and valoresFila turns them back into column values for GuardarTratamiento. The
 * switches change members and then refill the controls, so member and control must be kept in
 * step. Two snapshots, the row as read and the values the untouched controls would write, let a
 * save send only what was changed and refuse when another workstation altered the line.
 */
#include "patients/TreatmentLineEditor.h"

#include "base/DateText.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "base/db/DatabaseTexts.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "data/PatientRemoved.h"
#include "machine/Posologia.h"
#include "patients/DoctorsList.h"
#include "patients/TreatmentStore.h"
#include "rules/PosologyText.h"

namespace qorv {

namespace {

// The posology of no takes. valoresFila stores it in DosisS1 for a non-blistered line, which is
// how CargarControles later recognises such a line, so both sides must keep the same text.
const QString kNoBlister = QStringLiteral("0-0-0-0:0");

// Reads day/month/year first, then ISO, each from the first ten characters so that a time part
// does no harm: "2024-03-05T00:00:00" fails the first pattern and is read as 5 March from
// "2024-03-05". The whole text is tried last. Empty or unreadable text gives an invalid date.
QDate dateOf(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    QDate d = QDate::fromString(t.left(10), QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid())
        d = QDate::fromString(t.left(10), Qt::ISODate);
    if (!d.isValid())
        d = QDateTime::fromString(t, Qt::ISODate).date();
    return d;
}

// Brings a date column to the dd/MM/yyyy text the members hold, whether it arrives as a date or as
// text. Null and unreadable values both become empty, which the end date takes as no end.
QString dateText(const QVariant& v)
{
    if (v.isNull())
        return {};
    QDate d = v.toDate();
    if (!d.isValid())
        d = dateOf(v.toString());
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QString str(const QVariantMap& row, const char* key)
{
    const QVariant v = rowValue(row, QLatin1String(key));
    return v.isNull() ? QString() : v.toString();
}

bool flag(const QVariant& v)
{
    return !v.isNull() && v.toInt() != 0;
}

// The label text a stored posology stands for when none was typed: the
// posology as people read it (a weekly table as one day when the seven days
// are alike), never the code the planner reads.
QString labelFromDosis(const QString& dosis)
{
    return PosologiaLegible(dosis);
}

} // namespace

// The width comes from the built-in schema, so the limit follows the column definition. It is 0
// when no width-limited column is found.
int AnchoPosologiaEtiqueta()
{
    const SchemaColumn* c = widthLimitedColumn(Schema::builtIn(DatabaseKind::Main), QStringLiteral("SPD"),
                                               QStringLiteral("DosisEtiqueta"));
    return c ? c->size : 0;
}

// Loads the members from a row, then records what a save is compared with. The _ori members keep
// the switches as loaded, because valoresFila writes a switch column only when it differs from
// them.
void TreatmentLineEditor::fillFromRow(const QVariantMap& row, bool medicationSpd, const QString& shownName)
{
    const QVariant spdp = rowValue(row, "SPDP");
    // A null SPDP means the line follows its medication. As isSPD_ori takes the same value, just
    // opening and saving such a line does not fix the choice in the row.
    isSPD = spdp.isNull() ? medicationSpd : spdp.toInt() == 1;
    isSPD_ori = isSPD;
    const QVariant act = rowValue(row, "IactTrat");
    // A line with no stored state counts as active.
    Iacttrat = act.isNull() ? 1 : act.toInt();
    Iacttrat_ori = Iacttrat;
    iToma5 = itoma5_ori = flag(rowValue(row, "Toma5"));
    iCargaManual = ICargaManual_Ori = flag(rowValue(row, "ICargaManual"));
    CodigoMedicamento = str(row, "idMedicamento");
    idSPD = rowValue(row, "id").toInt();
    NombreMedicamento = shownName.isEmpty() ? str(row, "Medicamento") : shownName;
    idpacienteTra = str(row, "idPaciente");
    FechaInicioTratamiento = dateText(rowValue(row, "Inicio"));
    FechaFinTratamiento = dateText(rowValue(row, "Fin"));
    // Shown as typed, with the decimal comma ("39,5"); read back either way.
    Cantidad = TextoValor(rowValue(row, "Cantidad"));
    NombreMedico = str(row, "Medico");
    Dosis = str(row, "Dosis");
    Notas = str(row, "Notas");
    vlaviso = str(row, "Laviso");
    viaviso = rowValue(row, "IAviso").toInt();
    vIAvisoMP = flag(rowValue(row, "IAvisoMP"));
    ViAVISOBLI = flag(rowValue(row, "IAvisoBli"));
    Caducidad = str(row, "Caducidad");
    LoteMedicamento = str(row, "Lote");
    // Despite its name DosisS1 takes the Dosis column here; the DosisS1 column itself goes to
    // DosisS1Real.
    DosisS1 = Dosis;
    DosisS1Real = str(row, "DosisS1");
    DosisS4 = str(row, "DosisS4");
    DosisS2 = str(row, "DosisS2");
    // Only a null label falls back to the posology. An empty one stays empty, since valoresFila
    // stores it so when the composed label is too wide.
    const QVariant etiqueta = rowValue(row, "DosisEtiqueta");
    DosisEtiqueta = etiqueta.isNull() ? Dosis : etiqueta.toString();
    // A programmed non-blistered line keeps its programme.
    ESSPD = !isSPD && !DosisS2.isEmpty();
    // What a save compares with: the stored row, and what the save would
    // write from the controls as they first show it.
    m_leida = idSPD > 0 ? row : QVariantMap();
    m_base.reset();
    cambiadaFuera = CambioFuera::Ninguno;
    // The baseline is worked out on a copy, because CargarControles changes members such as Dosis
    // and DosisS2 as well as the controls. Comparing with its output rather than with the row
    // keeps differences made by the loading itself from looking like edits. A new line has no
    // baseline.
    if (idSPD > 0) {
        TreatmentLineEditor leido = *this;
        leido.CargarControles();
        m_base = leido.valoresFila(idpacienteTra.toInt());
    }
}

// Fills the posology controls from a stored code. Text whose part after the first colon is exactly
// "T" is a weekly table, so its takes are not read as single amounts. Callers that have already
// read the takes pass readTakes as false.
void TreatmentLineEditor::readPosology(const QString& text, bool readTakes)
{
    const qsizetype colon = text.indexOf(u':');
    const bool table = colon >= 0 && text.mid(colon + 1) == QLatin1String("T");
    if (readTakes && !table)
        LeerTomas(c.pos, text);
    LeerHoras(c.pos, DosisS4);
    CargarPosologia(c.pos, text);
    // A code the dose model cannot parse is remembered in unreadablePosology instead of being
    // dropped. Empty text and the no-takes code are ordinary starting points and are not reported.
    if (!text.isEmpty() && text != kNoBlister) {
        const Posologia p = Posologia::parse(text);
        if (!p.isValid())
            unreadablePosology = text;
    }
}

// Rebuilds the controls from the members, so anything typed but not yet copied to a member is
// replaced; the switches go through refillKeepingTyped for that reason. It also writes to Dosis,
// Dosisini, DosisS2 and ESSPD, so it is not a pure display step.
void TreatmentLineEditor::CargarControles()
{
    unreadablePosology.clear();
    c.readOnly = ModoConsulta;
    c.cantidadShown = gestionarInventario && !ModoConsulta;
    c.addShown = !ModoConsulta && idSPD > 0;
    c.toma5PanelShown = c.cargaManualPanelShown = isSPD;
    c.progShown = !isSPD && !ModoConsulta;
    c.etiquetaShown = isSPD;
    c.dosisLibreShown = !isSPD;

    c.pos = PosologyControls();
    c.pos.pageControlShown = isSPD;
    c.pos.dosePanelShown = c.pos.takePanelShown = isSPD;
    c.pos.weeklyTableShown = false;

    c.medico = NombreMedico;
    c.cantidad = Cantidad;
    // A missing or unreadable start date is shown as today, while a missing end date stays invalid
    // and means no end.
    c.inicio = dateOf(FechaInicioTratamiento);
    if (!c.inicio.isValid())
        c.inicio = QDate::currentDate();
    c.fin = dateOf(FechaFinTratamiento);
    c.notas = Notas;
    c.laviso = vlaviso;
    c.iaviso = viaviso == 1;
    c.avisoMP = vIAvisoMP;
    c.avisoBli = ViAVISOBLI;
    c.pos.resetAmounts();

    // With the extra take on, the first take's box serves for it under another caption and the
    // other takes are hidden.
    c.otherTakesShown = !iToma5;
    c.firstTakeCaption = iToma5 ? Lng(QStringLiteral("STR_TOMAEXTRA"), QStringLiteral("TOMA EXTRA"))
                                : Lng(QStringLiteral("STR_CDESAYUNO"), QStringLiteral("DESAYUNO"));

    if (isSPD) {
        c.caption = Lng(QStringLiteral("CAPTION_TRATAMIENTO_EDITAR_EMPLISTADO"),
                        QStringLiteral("DEFINIR TRATAMIENTO EMBLISTADO Qorv"));
        // Must be taken before Dosis is replaced below: valoresFila compares the composed posology
        // with it to see whether the label still fits.
        Dosisini = Dosis;
        c.dosisEtiqueta = DosisEtiqueta;
        c.dosisLibre.clear();
        // For example, Dosis "1 CADA 8 HORAS" with DosisS1Real "0-0-0-0:0" is free text that the
        // blister controls cannot show, so the takes start at none and the label is emptied. After
        // setBlistered has cleared Dosis the same branch applies.
        if (Dosis != DosisS1Real && DosisS1Real == kNoBlister) {
            // Stored as a non-blistered line: start from no posology.
            Dosis = kNoBlister;
            c.dosisEtiqueta.clear();
        }
        readPosology(Dosis, true);
    } else {
        c.caption = Lng(QStringLiteral("CAPTION_TRATAMIENTO_EDITAR_NO_EMPLISTADO"),
                        QStringLiteral("DEFINIR TRATAMIENTO NO EMBLISTADO"));
        c.dosisLibre = Dosis;
        c.dosisEtiqueta.clear();
        // A stored programme in DosisS2 is enough to show the line as programmed, even if ESSPD
        // was not set. This is why DosisS2 must be really empty on an unprogrammed line.
        if (!DosisS2.isEmpty() || ESSPD) {
            ESSPD = true;
            c.toma5PanelShown = c.cargaManualPanelShown = true;
            c.pos.takePanelShown = true;
            c.progCaption = Lng(QStringLiteral("CAPTION_DESPROG"), QStringLiteral("DESPROGRAMAR"));
            mostrarProgramacion();
            if (ModoConsulta)
                c.progShown = false;
        } else {
            c.progCaption = Lng(QStringLiteral("CAPTION_PROG"), QStringLiteral("PROGRAMAR"));
        }
    }
}

// Shows either the programme panels or the free dose box, according to ESSPD. In a programmed line
// the readable text lives in Dosis and the code in DosisS2, so the label box is filled from Dosis
// and the posology controls from DosisS2.
void TreatmentLineEditor::mostrarProgramacion()
{
    c.pos.pageControlShown = ESSPD;
    c.pos.dosePanelShown = ESSPD;
    c.pos.weeklyTableShown = false;
    c.pos.takePanelShown = ESSPD;
    c.etiquetaShown = ESSPD;
    c.dosisLibreShown = !ESSPD;
    c.pos.resetAmounts();
    c.dosisLibre = Dosis.isEmpty() ? c.dosisEtiqueta : Dosis;
    Dosisini = DosisS2;
    c.dosisEtiqueta = Dosis;
    c.dosisLibre = c.dosisEtiqueta;
    // The code is kept as it was before the default goes in: the takes are read from the default
    // when there is none, while readPosology gets the original text.
    const QString before = DosisS2;
    if (DosisS2.isEmpty())
        DosisS2 = kNoBlister;
    if (ESSPD) {
        const qsizetype colon = DosisS2.indexOf(u':');
        const bool table = colon >= 0 && DosisS2.mid(colon + 1) == QLatin1String("T");
        if (!table)
            LeerTomas(c.pos, DosisS2);
        readPosology(before, false);
        // A weekly table has its own cells, so the single-take panel would show amounts that do
        // not apply. This can be tested only after readPosology has loaded the code.
        if (c.pos.weeklyTableShown)
            c.pos.takePanelShown = false;
    }
}

// The posology, the free dose and the label are deliberately absent from the fields put back, as
// those are what a switch replaces.
void TreatmentLineEditor::refillKeepingTyped()
{
    // A switch changes what the posology panel shows, not who prescribed the
    // line or when it runs: what the user typed there survives the refill.
    const Controls typed = c;
    CargarControles();
    c.medico = typed.medico;
    c.inicio = typed.inicio;
    c.fin = typed.fin;
    c.finIlegible = typed.finIlegible;
    c.cantidad = typed.cantidad;
    c.notas = typed.notas;
    c.laviso = typed.laviso;
    c.iaviso = typed.iaviso;
    c.avisoMP = typed.avisoMP;
    c.avisoBli = typed.avisoBli;
}

// The old Dosis is cleared because it is a code on a blistered line and free text on the other
// kind. ESSPD is left alone, so a new blistered line, which starts with ESSPD set, opens as
// programmed when switched to non-blistered.
void TreatmentLineEditor::setBlistered(bool yes)
{
    if (isSPD == yes)
        return;
    isSPD = yes;
    Dosis.clear();
    if (yes)
        DosisEtiqueta.clear();
    refillKeepingTyped();
}

// Both posology codes are cleared, as their takes were given for the other meaning of the first
// box. Turning it on also empties the label, which ValidarDatos then requires to be filled in.
void TreatmentLineEditor::setToma5(bool yes)
{
    if (iToma5 == yes)
        return;
    iToma5 = yes;
    Dosis.clear();
    DosisS2.clear();
    if (yes)
        DosisEtiqueta.clear();
    refillKeepingTyped();
}

// On a blistered line the refill starts from the DosisS1 column as loaded, so the posology
// controls go back to that code.
void TreatmentLineEditor::setActive(bool yes)
{
    if ((Iacttrat == 1) == yes)
        return;
    Iacttrat = yes ? 1 : 0;
    if (isSPD)
        Dosis = DosisS1Real;
    refillKeepingTyped();
}

void TreatmentLineEditor::setCargaManual(bool yes)
{
    if (iCargaManual == yes)
        return;
    iCargaManual = yes;
    if (isSPD)
        Dosis = DosisS1Real;
    refillKeepingTyped();
}

// Has no effect on a blistered line or in consultation mode. Programming opens the posology
// panels; unprogramming drops the code and the extra take, which only the programme can carry on a
// non-blistered line.
void TreatmentLineEditor::toggleProgramar()
{
    if (ModoConsulta || isSPD)
        return;
    if (!ESSPD) {
        ESSPD = true;
        c.pos.takePanelShown = true;
        c.toma5PanelShown = c.cargaManualPanelShown = true;
        c.otherTakesShown = !iToma5;
        mostrarProgramacion();
        c.progCaption = Lng(QStringLiteral("CAPTION_DESPROG"), QStringLiteral("DESPROGRAMAR"));
    } else {
        ESSPD = false;
        c.toma5PanelShown = c.cargaManualPanelShown = false;
        DosisS2.clear();
        c.progCaption = Lng(QStringLiteral("CAPTION_PROG"), QStringLiteral("PROGRAMAR"));
        iToma5 = false;
        c.otherTakesShown = true;
        c.firstTakeCaption = Lng(QStringLiteral("STR_CDESAYUNO"), QStringLiteral("DESAYUNO"));
        mostrarProgramacion();
        // mostrarProgramacion has just put "0-0-0-0:0" into the emptied DosisS2. Left there, it
        // would make the next CargarControles take the line for a programmed one.
        DosisS2.clear();
    }
}

// Starts a new line. The medication code and the patient are not touched here, so the caller has
// to set CodigoMedicamento; without a patient the save uses the active one.
void TreatmentLineEditor::anadirTratamiento(bool medicationSpd)
{
    FechaInicioTratamiento.clear();
    FechaFinTratamiento.clear();
    NombreMedico.clear();
    Dosis.clear();
    DosisS1.clear();
    DosisS4.clear();
    DosisS1Real.clear();
    DosisEtiqueta.clear();
    DosisS2.clear();
    Iacttrat = 1;
    // Differs from Iacttrat on purpose: valoresFila then includes IactTrat = 1, and the inserted
    // row is stored as active instead of null.
    Iacttrat_ori = 0;
    iToma5 = itoma5_ori = iCargaManual = ICargaManual_Ori = false;
    isSPD = isSPD_ori = medicationSpd;
    ESSPD = isSPD;
    // Any id not above 0 makes GuardarTratamiento insert rather than update.
    idSPD = -1;
    CargarControles();
    // Cleared after CargarControles, which would otherwise fill these cells again.
    c.pos.cells.fill(QString());
    c.pos.Dnum.clear();
    c.pos.DnumT.clear();
    c.pos.DnumD.clear();
    c.addShown = false;
}

QString TreatmentLineEditor::composedPosology() const
{
    return PosologiaCompuesta(c.pos);
}

// Returns the first problem found, with the name of the control to go to, or nothing when the line
// can be stored. GuardarTratamiento does not call it, so it has to be run before the save.
std::optional<TreatmentLineEditor::Problem> TreatmentLineEditor::ValidarDatos() const
{
    const QString formato = QStringLiteral("EL FORMATO ES INCORRECTO");
    if (!c.inicio.isValid())
        return Problem{Lng(QStringLiteral("ERR_FECHA_FORMATO"), formato), QStringLiteral("edtFechaInicioTratamiento")};
    // An end date typed that does not read is never taken for no end: the
    // stopped medication would go on being loaded.
    if (c.finIlegible)
        return Problem{Lng(QStringLiteral("ERR_FECHA_FORMATO"), formato), QStringLiteral("edtFechaFinTratamiento")};
    // An end on the same day as the start is accepted.
    if (c.fin.isValid() && c.fin < c.inicio)
        return Problem{Lng(QStringLiteral("ERR_FECHA_INFERIOR"),
                           QStringLiteral("LA FECHA FINAL NO PUEDE SER INFERIOR A LA FECHA INICIAL")),
                       QStringLiteral("edtFechaFinTratamiento")};
    // A doctor's name the list offers but the line cannot store (a list
    // made before the two took the same length) is refused here, by name.
    if (c.medico.size() > AnchoMedico())
        return Problem{MedicoDemasiadoLargo(c.medico), QStringLiteral("edtMedico")};
    // A NUL or another control character pasted in is refused where it
    // was typed, naming the field.
    if (TieneCaracterDeControl(c.medico))
        return Problem{TextoCaracterDeControl(Lng("STR_CAMPO_MEDICO", "EL MEDICO")), QStringLiteral("edtMedico")};
    if (TieneCaracterDeControl(c.notas))
        return Problem{TextoCaracterDeControl(Lng("STR_CAMPO_NOTAS", "LAS NOTAS")), QStringLiteral("MemoNotas")};
    if (pais == QLatin1String("9") && c.notas.isEmpty())
        return Problem{QStringLiteral("ENTER RX NUMBER"), QStringLiteral("MemoNotas")};
    // The posology controls count only while they are in use; on a plain non-blistered line what
    // they hold is not checked.
    const bool used = blisteredOrProgrammed() && c.pos.pageControlShown;
    // The clash between the two blister notices is looked for only on these two pages, after the
    // amounts have passed their own check.
    if (used && !c.pos.weeklyTableShown && (c.pos.page == PosologyPage::Dias || c.pos.page == PosologyPage::Mensual)) {
        if (auto p = ComprobarPosologia(c.pos))
            return Problem{p->message, p->control};
        if (c.avisoMP && c.avisoBli)
            return Problem{Lng(QStringLiteral("CAPTION_ERROR_AVISO"),
                               QStringLiteral("NO SE PUEDEN SELECCIONAR LAS DOS OPCIONES DE AVISO EN EL BLISTER")),
                           QStringLiteral("IAvisoMP")};
    }
    if (used && c.pos.weeklyTableShown)
        if (auto p = ComprobarTablaSemanal(c.pos))
            return Problem{p->message, p->control};
    if (iToma5 && c.dosisEtiqueta.trimmed().isEmpty())
        return Problem{
            Lng(QStringLiteral("ERR_FALTA_DESC_POSO"), QStringLiteral("INTRODUCIR DESCRIPCION DE LA POSOLOGIA")),
            QStringLiteral("edtDosisEtiqueta")};
    if (pais == QLatin1String("3")) {
        static const char* names[] = {"HD", "HC", "HT", "HN"};
        for (int i = 0; i < 4; ++i)
            if (!EsHoraValida(c.pos.hours[size_t(i)]))
                return Problem{Lng(QStringLiteral("ERR_HORA_MAL_DEFINIDA"), QStringLiteral("HORA DE TOMA INCORRECTA")),
                               QLatin1String(names[i])};
    }
    // What the planner will read must be readable: a posology the dose model
    // refuses is never stored.
    if (used) {
        // Checked last and on the composed text, because controls that are each acceptable can
        // still combine into a code the dose model refuses.
        const QString text = composedPosology();
        const Posologia p = Posologia::parse(text);
        if (!p.isValid())
            return Problem{PosologiaNoValidaTexto(text, p.error()),
                           c.pos.weeklyTableShown ? QStringLiteral("D1") : QStringLiteral("ComboBoxDesayuno")};
    }
    return std::nullopt;
}

// Turns the controls into column values without changing the editor, so it serves both for the
// baseline and for the save. A blistered line stores its code in Dosis and DosisS1; a
// non-blistered one stores text in Dosis, "0-0-0-0:0" in DosisS1 and, if programmed, the code in
// DosisS2.
QVariantMap TreatmentLineEditor::valoresFila(int patient, QString* dosisOut, QString* etiquetaOut) const
{
    const QString composed = composedPosology();
    QString dosis, dosisS1, dosisS2;
    if (isSPD) {
        dosis = composed;
        dosisS1 = composed;
    } else {
        dosis = c.dosisLibre;
        dosisS1 = kNoBlister;
        dosisS2 = ESSPD ? composed : QString();
    }
    QString etiqueta = !c.dosisEtiqueta.isEmpty() ? c.dosisEtiqueta : labelFromDosis(dosis);
    // Once the takes differ from those loaded, the label in the box may describe the old dose, so
    // it is composed again from the new code. With no earlier posology the box is kept.
    if (isSPD && !Dosisini.isEmpty() && composed != Dosisini)
        etiqueta = labelFromDosis(dosis);
    // The typed description becomes the Dosis text of a programmed line; mostrarProgramacion reads
    // it back from there into the label box.
    if (!isSPD && ESSPD)
        dosis = etiqueta;
    // Comes after Dosis was set, so the code stands in for the label only and Dosis stays empty.
    if (!isSPD && etiqueta.isEmpty() && !dosisS2.isEmpty())
        etiqueta = dosisS2;
    // A label text wider than its column was composed here, never typed (the
    // field takes no more): a weekly table whose days all differ in words.
    // It is not stored; the code keeps every dose, and the labels and the
    // treatment lists put that code into words when the label text is empty.
    if (etiqueta.size() > AnchoPosologiaEtiqueta())
        etiqueta = QStringLiteral("");

    QVariantMap v;
    v.insert(QStringLiteral("idPaciente"), patient);
    v.insert(QStringLiteral("idMedicamento"), CodigoMedicamento.toInt());
    v.insert(QStringLiteral("Inicio"), c.inicio);
    v.insert(QStringLiteral("Fin"), c.fin.isValid() ? QVariant(c.fin) : QVariant(QMetaType(QMetaType::QDate)));
    v.insert(QStringLiteral("Dosis"), dosis);
    v.insert(QStringLiteral("DosisS1"), dosisS1);
    v.insert(QStringLiteral("DosisS2"), dosisS2);
    v.insert(QStringLiteral("DosisS3"), QString());
    v.insert(QStringLiteral("DosisS4"), TextoHoras(c.pos));
    v.insert(QStringLiteral("Medico"), c.medico);
    v.insert(QStringLiteral("Notas"), c.notas);
    QString cantidad = c.cantidad.trimmed();
    cantidad.replace(u',', u'.');
    v.insert(QStringLiteral("Cantidad"),
             cantidad.isEmpty() ? QVariant(QMetaType(QMetaType::Double)) : QVariant(cantidad.toDouble()));
    v.insert(QStringLiteral("Laviso"), c.laviso);
    v.insert(QStringLiteral("IAviso"), c.iaviso ? 1 : 0);
    v.insert(QStringLiteral("IAvisoMP"), c.avisoMP);
    v.insert(QStringLiteral("IAvisoBli"), c.avisoBli);
    v.insert(QStringLiteral("DosisEtiqueta"), etiqueta);
    // The four switch columns are present only when they differ from their loaded state. The
    // baseline therefore lacks them, and GuardarTratamiento treats a column absent from the
    // baseline as changed.
    if (isSPD != isSPD_ori)
        v.insert(QStringLiteral("SPDP"), isSPD ? 1 : 0);
    if (Iacttrat != Iacttrat_ori)
        v.insert(QStringLiteral("IactTrat"), Iacttrat == 1 ? 1 : 0);
    if (iToma5 != itoma5_ori)
        v.insert(QStringLiteral("Toma5"), iToma5);
    if (iCargaManual != ICargaManual_Ori)
        v.insert(QStringLiteral("ICargaManual"), iCargaManual);
    if (dosisOut)
        *dosisOut = dosis;
    if (etiquetaOut)
        *etiquetaOut = etiqueta;
    return v;
}

namespace {

// Two nulls are equal, but null and empty text are not. If either side is a date both are compared
// as dates; everything else is compared as text, where true and 1 would differ. Callers must
// therefore compare like with like: two results of valoresFila, or two rows read from the
// database.
bool mismoValor(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    const QDate da = a.typeId() == QMetaType::QDate ? a.toDate() : QDate();
    const QDate db = b.typeId() == QMetaType::QDate ? b.toDate() : QDate();
    if (da.isValid() || db.isValid())
        return (da.isValid() ? da : dbToDate(a)) == (db.isValid() ? db : dbToDate(b));
    return a.toString() == b.toString();
}

// The columns the editor shows and may write. The stock counter (Cantidad)
// is moved by every load saved for the patient; it counts only when this
// editor changed it.
const char* const kColumnasMostradas[] = {"idPaciente",    "idMedicamento", "Inicio",   "Fin",      "Dosis",
                                          "DosisS1",       "DosisS2",       "DosisS3",  "DosisS4",  "Medico",
                                          "Notas",         "Laviso",        "IAviso",   "IAvisoMP", "IAvisoBli",
                                          "DosisEtiqueta", "SPDP",          "IactTrat", "Toma5",    "ICargaManual"};

QString txtCambiadaFuera()
{
    return Lng(QStringLiteral("WRN_TRATAMIENTO_CAMBIADO_EN_OTRO_PUESTO"),
               QStringLiteral("ESTA LINEA DE TRATAMIENTO SE HA CAMBIADO EN OTRO PUESTO DESDE QUE SE ABRIO Y NO SE HA "
                              "GUARDADO NADA. SE MUESTRA COMO ESTA AHORA: REPITA EL CAMBIO SI HACE FALTA."));
}

QString txtBorradaFuera()
{
    return Lng(QStringLiteral("WRN_TRATAMIENTO_BORRADO_EN_OTRO_PUESTO"),
               QStringLiteral("ESTA LINEA DE TRATAMIENTO SE HA BORRADO EN OTRO PUESTO Y NO SE HA GUARDADO NADA."));
}

} // namespace

// Returns true when the line is stored or there was nothing to change. On false, cambiadaFuera
// tells a line changed or deleted elsewhere from a database failure, which leaves it at Ninguno.
bool TreatmentLineEditor::GuardarTratamiento(TDM& dm, QString* error)
{
    cambiadaFuera = CambioFuera::Ninguno;
    int patient = idpacienteTra.toInt();
    if (patient <= 0)
        patient = dm.idPacienteActivo();
    QString dosis, etiqueta;
    const QVariantMap v = valoresFila(patient, &dosis, &etiqueta);

    // A stored line gets what this editor changed, nothing else: another
    // workstation's save of other fields stays, and a mere look writes nothing.
    QVariantMap cambios;
    // If only the notes were typed, cambios holds just Notas. A new line has no baseline, so every
    // value lands here, though the insert uses v itself.
    for (auto it = v.cbegin(); it != v.cend(); ++it)
        if (!m_base || !m_base->contains(it.key()) || !mismoValor(m_base->value(it.key()), it.value()))
            cambios.insert(it.key(), it.value());

    QVariantMap guardada;
    try {
        QSqlDatabase db = dm.mainDb();
        Transaction tx(db);
        int id = idSPD;
        const bool existente = idSPD > 0;
        // Nor is a line written, new or edited, for a patient deleted or
        // pseudonymised elsewhere meanwhile.
        if (PacienteEliminado(db, patient)) {
            cambiadaFuera = CambioFuera::Borrada;
            if (error)
                *error = TextoPacienteEliminado(patient);
            return false;
        }
        if (existente) {
            // Read inside the transaction, just before the write, so the comparison is with the
            // row as it stands now and not as it was when the editor opened.
            const std::vector<QVariantMap> ahora = dm.rows(QStringLiteral("SELECT * FROM SPD WHERE id = :id"),
                                                           {{QStringLiteral("id"), idSPD}});
            // Deleted elsewhere (a stopped medication): never brought back.
            if (ahora.empty()) {
                cambiadaFuera = CambioFuera::Borrada;
                if (error)
                    *error = txtBorradaFuera();
                return false;
            }
            // A mere look (ACEPTAR with nothing changed) has nothing to write.
            if (cambios.isEmpty())
                return true;
            // The row read at opening is set against the current one. Any difference in a shown
            // column stops the save, even in a column this editor did not touch, because the user
            // decided on values that are no longer there.
            if (!m_leida.isEmpty()) {
                bool cambiada = false;
                for (const char* col : kColumnasMostradas)
                    cambiada = cambiada || !mismoValor(rowValue(m_leida, col), rowValue(ahora.front(), col));
                if (cambios.contains(QStringLiteral("Cantidad")))
                    cambiada = cambiada
                        || !mismoValor(rowValue(m_leida, "Cantidad"), rowValue(ahora.front(), "Cantidad"));
                if (cambiada) {
                    cambiadaFuera = CambioFuera::Cambiada;
                    if (error)
                        *error = txtCambiadaFuera();
                    return false;
                }
            }
            updateRows(db, DatabaseKind::Main, QStringLiteral("SPD"), cambios, QStringLiteral("id = :key"),
                       {{QStringLiteral("key"), idSPD}});
        } else {
            id = int(insertRow(db, DatabaseKind::Main, QStringLiteral("SPD"), v));
        }
        const QString user = dm.Usuario() ? dm.Usuario()->Usuario : QString();
        TLOPD(0).Registrar_lopd(user, c.caption, eAceptado, existente ? eEdit : eAlta, QString::number(patient));
        // The row is read back so that the next save compares database values with database
        // values, including columns that v does not carry.
        const std::vector<QVariantMap> escrita = dm.rows(QStringLiteral("SELECT * FROM SPD WHERE id = :id"),
                                                         {{QStringLiteral("id"), id}});
        if (!escrita.empty())
            guardada = escrita.front();
        tx.commit();
        // Set only after the commit: if the insert fails the editor still holds a new line, and a
        // second try inserts again instead of updating a row that does not exist.
        idSPD = id;
    } catch (const std::exception& e) {
        const QString why = QString::fromUtf8(e.what());
        LogWrite(QStringLiteral(": ERROR: TRATAMIENTO: ") + why);
        if (error)
            *error = why;
        return false;
    }
    // A further save of this editor compares with what it wrote.
    m_leida = guardada;
    m_base = v;
    // CargarControles fills the controls from the members, so without this copy a later switch
    // would bring back the values from before the save.
    FechaInicioTratamiento = c.inicio.toString(QStringLiteral("dd/MM/yyyy"));
    FechaFinTratamiento = c.fin.isValid() ? c.fin.toString(QStringLiteral("dd/MM/yyyy")) : QString();
    Dosis = dosis;
    DosisEtiqueta = etiqueta;
    Notas = c.notas;
    vlaviso = c.laviso;
    viaviso = c.iaviso ? 1 : 0;
    return true;
}

// Loads the line again as it is now, for use after a save was refused. What was typed is lost, and
// fillFromRow takes new snapshots, so the next save compares with the fresh row. Returns false for
// a line never stored or no longer among the patient's rows, leaving the editor as it was.
bool TreatmentLineEditor::RecargarLinea(TDM& dm)
{
    if (idSPD <= 0)
        return false;
    const int patient = idpacienteTra.toInt() > 0 ? idpacienteTra.toInt() : dm.idPacienteActivo();
    for (const QVariantMap& row : TreatmentRows(dm, patient)) {
        if (rowValue(row, "id").toInt() != idSPD)
            continue;
        // The name already shown is passed on so that the reload does not change it.
        fillFromRow(row, rowValue(row, "MedSPD").toBool(), NombreMedicamento);
        CargarControles();
        return true;
    }
    return false;
}

} // namespace qorv
