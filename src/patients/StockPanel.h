#pragma once
// The stock panel of the treatment screen without its widgets: the stock
// rows of the patient and of the patients related to him, the mark of
// stock the drug-information service says must not go into a blister while
// the line is blistered (with the screen's cache of verdicts and the
// warning given once per count), the stock summary written onto the
// patient's line, and the row actions with their access-log rows.
#include "catalogue/PatientStockRows.h"

#include <QDate>
#include <QString>
#include <QVariantMap>

#include <map>
#include <utility>
#include <vector>

namespace qorv {

class DrugInfoService;
class TDM;

struct StockPanelRow {
    int idInventario = 0;
    int idPaciente = 0;
    int idMedicamento = 0;
    QString medicamento;
    QString lote;
    QString serie;
    QDate caducidad;
    QDateTime fechaAsignacion;
    double cantidadRestante = 0;
    int idMedicamentoReal = 0;
    int idMedicamentoP = 0;
    QString medicamentoP;
    bool spdCorrect = true;
};

class StockPanel {
public:
    StockPanel(TDM& dm, int idPaciente);

    int idPaciente() const { return m_idPaciente; }
    // Preferences (set from the program's by the screen; tests set them).
    bool ishowBorplusSPD = true;
    bool IValTrataAuto = true;
    DrugInfoService* service = nullptr; // none: every pair is suitable
    QDate today = QDate::currentDate();

    // CargarInventario: the rows; true when the not-to-blister warning is
    // to be shown now (warn set, rows marked, a count not warned about).
    bool CargarInventario(bool warn, bool check);
    const std::vector<StockPanelRow>& rows() const { return m_rows; }
    int rowOfInventario(int idInventario) const;
    int NumIncorrectShow = 0;
    // The screen is shown again: the warning may come back.
    void shown() { NumIncorrectShow = 0; }
    static QString warningText();

    // The grid: CODIGO, MEDICAMENTO, LOTE, CADUCIDAD, CANTIDAD.
    static QStringList columnTitles();
    QString cellText(int row, int column) const;
    // Text and background colours of a row (0xRRGGBB); background -1: none.
    quint32 rowForeground(int row) const;
    qint64 rowBackground(int row) const;
    void sortBy(int column);

    // The summary of the listed rows of a medication (related patients'
    // included) that ActualizarStockTratamiento writes.
    StockSummary resumen(int idMedicamento) const;
    // ActualizarStockTratamiento: writes it on the patient's first line of
    // the medication.
    void ActualizarStockTratamiento(int idMedicamento);

    // The stock row dialog's input for a row (mode 1, its warning flag).
    StockRowInput dialogInput(int row) const;
    // ModificarInventario after the dialog was accepted: the row changed,
    // its access-log row, the patient's stock summary and the line of the
    // medication, in one transaction; the rows reloaded. Only what differs
    // from the row as listed is written: a row changed in those values or
    // removed elsewhere meanwhile gets nothing written (the outcome says
    // which). Database errors throw, nothing written.
    StockEditOutcome modificar(int row, const StockRowValues& values);
    // Accepted or not, the summaries are brought up to date.
    void refrescarResumen(int idMedicamento);
    // BorrarInventario after the question: the line's quantity lowered, the
    // row deleted, its access-log row and the stock summary, in one
    // transaction. False when the row is gone.
    bool borrar(int row);

private:
    bool verdict(const StockPanelRow& r, bool check);
    void writeSummaries(int idMedicamento);
    TDM& m_dm;
    int m_idPaciente;
    std::vector<StockPanelRow> m_rows;
    // CDSEsSPD: verdict per (treatment medication, dispensed medication).
    std::map<std::pair<int, int>, bool> m_cache;
    int m_sortColumn = -1;
    bool m_sortDescending = false;
};

} // namespace qorv
