#pragma once
// The names under which screens are registered in the table of screen
// openers (ScreenOpeners.h). One line per screen, in alphabetical order of
// the constant; the name is what the log shows when a screen cannot open.
#include <QString>

namespace qorv::screenname {

// The take and day selector of a load, modal (validation): arguments
// "idRecarga" and "modo" (0 consumed takes with their pills, 1 days not to
// modify); "result" gets "posoconsu", the 28-cell answer ("0;" marked, "1;"
// not), empty when cancelled.
inline const QString BorradoBlister = QStringLiteral("ShowDlgBorradoBlister");
// The blister photo of a load, modal (validation): arguments "idPaciente"
// and "idRecarga".
inline const QString BlisterPhoto = QStringLiteral("CapturarFotoBlister");
// The console settings dialog, modal (loading).
inline const QString ConsoleParameters = QStringLiteral("consoleParameters");
inline const QString DeliveryPrintout = QStringLiteral("deliveryPrintout"); // delivery printout of a load (labels)
// Fills the QComboBox given as argument "combo" (a QObject*) with the label
// templates (labels).
inline const QString LabelTemplates = QStringLiteral("labelTemplates");
// The label designer, modal (labels); the settings screen rebuilds its
// template list afterwards.
inline const QString LabelDesigner = QStringLiteral("FEtiDiseno");
// Prints the test label of the template given as argument "template" (labels).
inline const QString LabelTest = QStringLiteral("labelTest");
// The round lid of each filled hospital blister, printed on the label
// printer (labels): arguments "data" (a const MemTable* made by
// CreateEtiquetasFRCDS, one row per label) and "tipoBlister" (1 to 5).
inline const QString HospitalLidLabels = QStringLiteral("ImprimirEtiquetasFR");
inline const QString LabelsOfLoad = QStringLiteral("labelsOfLoad"); // the labels of a load (labels)
// Before a run of label prints (labels): the printer question, asked once
// when the label printer is not set or not installed; argument "runPrinter"
// (a labels::RunPrinterAnswer*) keeps the answer for the run's prints.
inline const QString LabelPrinterForRun = QStringLiteral("labelPrinterForRun");
// One layout of a load (labels), modal: arguments "idRecarga", "routine" (the
// layout routine's name), "preview" and "withLabelBlock"; the validation
// screen's print choice.
inline const QString LabelLayoutOfLoad = QStringLiteral("labelLayoutOfLoad");
inline const QString LoadSummary = QStringLiteral("loadSummary"); // detailed summary of a load (labels)
inline const QString Login = QStringLiteral("login"); // login dialog, modal (app)
inline const QString MachineVersion = QStringLiteral("machineVersion"); // machine software version dialog (app)
inline const QString EditField = QStringLiteral("editField"); // single-value dialog, modal (catalogue)
// The filling guide of one hand dose, modal (validation): arguments from
// guideArguments (loading/FillingGuides.h); "result" gets "modalResult".
inline const QString FillingGuide = QStringLiteral("BlisterManual");
// The medication administration chart in the preview (labels): arguments
// "data" (a const MemTable* of the chart rows), "order", "descending".
inline const QString MarChart = QStringLiteral("ImprimirMarChart");
inline const QString Main = QStringLiteral("main"); // the main window (app)
inline const QString Medicamentos = QStringLiteral("medicamentos"); // medication master screen (catalogue)
inline const QString MedicamentoCargar = QStringLiteral(
    "medicamentoCargar"); // medication or barcode file loading, modal (catalogue)
inline const QString MedicamentoCima = QStringLiteral("medicamentoCima"); // medicines agency lookup, modal (catalogue)
// Medication editor, modal (catalogue): argument "idMedicamento"; "result",
// when given, gets "accepted" (the row was saved).
inline const QString MedicamentoEditar = QStringLiteral("medicamentoEditar");
inline const QString MedicamentoGtin = QStringLiteral(
    "medicamentoGtin"); // GTIN codes of a medication, modal (catalogue)
// The needs of a category's patients and the hand-out of received packs
// (catalogue); the patient list's "Necesidades" opens it.
inline const QString Necesidades = QStringLiteral("FormNecesidades");
// The stock held for the patients (care); beside "Necesidades".
inline const QString InventoryQuery = QStringLiteral("FormCInventario");
inline const QString MedicamentoNuevo = QStringLiteral(
    "medicamentoNuevo"); // new medication in the editor, modal (catalogue)
// The load-file console's behaviour in the main window's lists and menus,
// attached when the main window is first shown (loading).
inline const QString MainWindowConsole = QStringLiteral("mainWindowConsole");
// Start-up housekeeping of the printouts written as files (labels): removes
// those older than the setting PDFKEEPHOURS; opens no window.
inline const QString PrintoutTidy = QStringLiteral("printoutTidy");
inline const QString SelectLabel = QStringLiteral("selectLabel"); // print choice of a load, modal (labels)
// Label-sheet position dialog (labels): returned unshown, arguments "pages"
// (the sheet pages offered); the caller runs it and reads its property
// "vneti", the positions to leave blank.
inline const QString LabelPositions = QStringLiteral("labelPositions");
inline const QString Preferencias = QStringLiteral("preferencias"); // settings screen (app)
inline const QString PatientList = QStringLiteral("patientList"); // patient list (patients)
inline const QString PatientMenu = QStringLiteral("patientMenu"); // per-patient menu, current patient (patients)
// A patient photo from the webcam, modal (validation): argument "path" (the
// file written); "result" gets "ok".
inline const QString PatientPhoto = QStringLiteral("CapturarFotoPaciente");
inline const QString PatientRecord = QStringLiteral("patientRecord"); // patient record, current patient (patients)
// The record of a new patient in a window of its own, modal (patients):
// "result" gets "idPaciente" (0 when cancelled).
inline const QString PatientRecordNew = QStringLiteral("NuevoPaciente");
// The record of a stored patient in a window of its own, modal (patients):
// argument "idPaciente" (the current patient when absent); "result" gets
// "accepted". The window it was opened over stays as it was.
inline const QString PatientRecordEdit = QStringLiteral("EditarPaciente");
// The quality registers list in the preview (labels): arguments "rows" (a
// const std::vector<labels::RegistroImpreso>*, signatures checked),
// "fini", "ffin" (dd/mm/yyyy) and "procedimiento".
inline const QString RegistersReport = QStringLiteral("ImprimirRegistros");
// The treatment line editor, modal (patients): arguments "idSPD" (a stored
// line; 0 or none: a new line of "idMedicamento" for "idPaciente") and
// "readOnly", or "idSPD" with "version" (that version of the history, read
// only); its answer goes to the QVariantMap that "result" points at:
// "accepted" (the line was saved) and "idSPD".
inline const QString TreatmentLineEditor = QStringLiteral("DlgTratamientoEditar");
// The patient treatment dialog, modal (patients): arguments "idPaciente",
// "version" (empty: the current lines) and "tipoOpen" (0 picker, 1
// managing the lines); "result" gets "accepted" and the chosen line's "ID"
// and "IDMedicamento".
inline const QString PatientTreatmentDialog = QStringLiteral("dlgPacienteTratamiento");
// The first screen of the full edition, opened inside the main window when
// it is first shown (the patients' start screen, when it exists).
inline const QString Start = QStringLiteral("start");
inline const QString SelectFecha = QStringLiteral("selectFecha"); // date dialog, modal (catalogue)
inline const QString SelectMedicamento = QStringLiteral("selectMedicamento"); // medication picker, modal (catalogue)
inline const QString Users = QStringLiteral("users"); // users screen (app)
// The validation of one load, modal (validation): arguments "idRecarga" and
// "autoCerrar" (the dialog closes itself once the load is validated).
inline const QString ValidationLaunch = QStringLiteral("LanzarValidacionCarga");

// A patient's stock. Answers go to the QVariantMap that "result" points at.
// The stock row dialog, modal (catalogue): arguments "idMedicamento",
// "idMedicamentoReal", "lote", "serie", "caducidad" (MM/yyyy as shown),
// "caducidadGuardada" (the stored date), "infoText", "warning" (not to be
// blistered), "cantidad", "idPaciente"; "result" gets "accepted",
// "cantidad", "lote", "serie", "caducidad" (a QDate).
inline const QString StockRow = QStringLiteral("DlgInventario");
// The patient stock dialog of one medication, modal (catalogue): arguments
// "idPaciente", "idMedicamento", "createTreatment"; "result" gets "accepted".
inline const QString PatientStock = QStringLiteral("DlgPacienteMedicamentoInventario");
// Pack intake and homogeneous substitution, modal dialogs (patients):
// arguments "idPaciente", "code" (the medication expected, may be empty),
// "allowNewTreatment", "addToStock"; "result" gets "accepted", "code" (the
// medication settled), "addToStock" (as it ended) and "idInventario".
inline const QString PackIntake = QStringLiteral("SustituirMedicamentoHomogeneo");
// The homogeneous replacement dialog, modal (patients): arguments
// "idPaciente", "idMedicamentoInt", "descMedicamentoInt" (the new
// medication), "idMedicamentoTra", "descMedicamentoTra" (the treatment's);
// "result" gets "accepted" (closed with OK), "accion" and "hayCambio".
inline const QString HomogeneousReplacement = QStringLiteral("DlgMediTGHomogeneo");

// Screens of later parts that the patients' start screen, menu, workspace
// and list offer once they are registered. The workspace hosts a screen in
// its panel: it opens it with the argument "hosted" true and "IDPaciCode"
// (the patient number as text), and the opener returns the screen unshown
// and unparented instead of opening it in the main window.
inline const QString PatientTreatment = QStringLiteral("FormPacienteTratamiento"); // treatment screen
inline const QString PatientLoad = QStringLiteral("FormPacienteCarga"); // per-patient load screen
inline const QString CategoryLoadForPatient = QStringLiteral(
    "FormCategoriaCargaPaciente"); // category load screen for the current patient (country 9)
inline const QString Validation = QStringLiteral("DlgEntregaBlisterValidacion"); // delivery screen in validation mode
inline const QString Delivery = QStringLiteral("DlgEntregaBlister"); // delivery screen
inline const QString PatientReturn = QStringLiteral("FormPacienteRetorno"); // return screen, last load of the patient
inline const QString PatientCompliance = QStringLiteral("PacienteCumplimiento"); // adherence screen
inline const QString Category = QStringLiteral("FormCategoria"); // category screen, DM's current category
inline const QString CategoryLoad = QStringLiteral("FormCategoriaCarga"); // category load, DM's current category
inline const QString HospitalLoad = QStringLiteral(
    "FormCategoriaCargaHospital"); // unit-dose load of DM's current category
inline const QString CareHomeBlisters = QStringLiteral(
    "FormCategoriaPacientes"); // care-home blister screen, DM's current category
inline const QString CategoryReview = QStringLiteral(
    "FormCategoriaRevisar"); // care home's residents against DM's current category
inline const QString CategoryList = QStringLiteral(
    "FormCategorias"); // the category list (patient list's categories button)
inline const QString CategoryMenu = QStringLiteral("CategoriaMenu"); // the menu of DM's current category
inline const QString LoadFileConsole = QStringLiteral("FCargasFichero"); // a second load-file console, modal
inline const QString PatientExport = QStringLiteral("ExportarPaciente"); // export of the current patient
inline const QString PatientImport = QStringLiteral("DlgOpcionesImp"); // import options dialog
inline const QString PatientRecordPrint = QStringLiteral(
    "ImprimirFichaPaciente"); // printed record of the current patient
inline const QString TreatmentHistory = QStringLiteral(
    "FormPacienteTratamientoHist"); // treatment history of the current patient, modal

// The validation screen of one load (validation), modal: arguments
// "idRecarga", "autoCerrar" and "idPaciente" (0 or missing: any patient;
// else the load must be that patient's). The validation launch also takes
// "idPaciente" and writes "validated" (bool) to the QVariantMap that
// "result" points at.
inline const QString ValidationScreen = QStringLiteral("DlgValCargaV2");
// The NFC card programming of a load, modal: argument "idRecarga"
// (registered by the device screens when they exist).
inline const QString NfcProgramming = QStringLiteral("AbrirProgramacionNFC");
// The same dialog in reading mode (a device's adherence shown and stored),
// modal, no arguments.
inline const QString NfcReading = QStringLiteral("AbrirLecturaNFC");
// The serial reminder device screen for a load, modal: argument "idRecarga"
// (registered by the device screens when they exist).
inline const QString ReminderDevice = QStringLiteral("AbrirKaveltoRecarga");

// The care listings (care). The loads listing: in the main window, or with
// "hosted" true and "IDPaciCode" one patient's loads for the workspace
// ("FormPacienteCargas").
inline const QString LoadsListing = QStringLiteral("FormCargas");
inline const QString PatientLoadsListing = QStringLiteral("FormPacienteCargas");
inline const QString Traceability = QStringLiteral("FormTrazabilidad"); // traceability of a medication
inline const QString QualityRegisters = QStringLiteral("FormRegistros"); // quality registers
// The maintenance dialog, modal: argument "proceso" (-12, 12 or 15).
inline const QString MaintenanceProcess = QStringLiteral("DlgBDUPD");
// The category editor, modal: argument "codigo" (missing or 0: a new
// category), "soloLectura" true to only look at it; "result" (a
// QVariantMap*) gets "accepted". The import of the
// association's category file, modal.
inline const QString CategoryEditor = QStringLiteral("DlgTabMaestras");
inline const QString CategoryImport = QStringLiteral("ImportarCategoriasCOFGU");
// The interactions among the patient's medicines, modal: argument
// "interacciones", a list of maps with the fields of the service's
// interactions (registered by the drug-information screens).
inline const QString ListaInteracciones = QStringLiteral("dlgListItera");
// A service's HTML error page shown inert, modal: argument "html"
// (registered by the drug-information screens).
inline const QString WebServiceError = QStringLiteral("DlgShowWHTMLmes");

// The pharmaceutical-care follow-up (care), modal dialogs for profile 1.
// Answers go to the QVariantMap that "result" points at ("accepted" and
// what each names).
// The patient's diagnosis list: arguments "idPaciente" and "seleccion"
// (choosing one); "result" gets "idDiag" (empty text: none chosen).
inline const QString SelectDiagnosis = QStringLiteral("SeleccionarDiagnostico");
inline const QString DiagnosisNew = QStringLiteral("DlgOsaDiagnosticoNuevo"); // argument "idPaciente"
inline const QString DiagnosisEdit = QStringLiteral("DlgOsaDiagnosticoEditar"); // argument "idDiag"
// A new medication-related problem ("idPaciente"), one from an interaction
// ("idPaciente", "ids": medicine ids separated by ";"), or an existing
// one ("idPrm").
inline const QString PrmNew = QStringLiteral("NewDlgOsa_PRM");
inline const QString PrmFrom = QStringLiteral("NewDlgOsa_PRMFrom");
inline const QString PrmEdit = QStringLiteral("EditDlgOsa_PRM");
// A medication incident: new ("idPaciente", "idMedicamento" or -1) or
// existing ("idInci", "readOnly" for the summary's view).
inline const QString IncidentNew = QStringLiteral("NewDlgOsa_MEDI_INCI");
inline const QString IncidentEdit = QStringLiteral("EditDlgOsa_MEDI_INCI");
// Health-resource use: new ("idPaciente", and "idDiag", "codDiag",
// "descDiag" for a preset diagnosis) or existing ("idUsoRecurso").
inline const QString ResourceUseNew = QStringLiteral("ShowOsaUsoRecursoNuevo");
inline const QString ResourceUseEdit = QStringLiteral("ShowOsaUsoRecursoEditar");
// The adherence survey: new ("idPaciente") or existing ("idEncuesta").
inline const QString SurveyNew = QStringLiteral("NewDGLOsaEncuesta");
inline const QString SurveyEdit = QStringLiteral("EditDGLOsaEncuesta");
// The analytic parameters as a chooser; "result" gets "idParam" (0: none).
inline const QString ParameterChooser = QStringLiteral("FormParamAnalisis");
// A parameter's results charted: "idPaciente", "idParam", "idDiag" (-1: all dates).
inline const QString ParameterEvolution = QStringLiteral("ShowEvolucionParametros");
// A treatment line's versions: "idSPD", "idDiag" (-1: all dates).
inline const QString TreatmentEvolution = QStringLiteral("ShowDiagMediEvo");

} // namespace qorv::screenname
