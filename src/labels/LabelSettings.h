#pragma once
// The preferences a label or report reads, copied once per print. Layouts
// work on this copy only, so a layout that changes a value for its own print
// (the U.S. card clears the code switch) never changes the preferences, and
// tests set exactly what they mean without a settings row.
#include <QByteArray>
#include <QString>

namespace qorv {
class TPreferences;
}

namespace qorv::labels {

struct LabelSettings {
    QString Pais = QStringLiteral("0");
    QString Idioma = QStringLiteral("0");
    int TipoCarga = 1; // 0 automatic, 1 manual
    QString PEtiquetas = QStringLiteral("Dosarion-m.003");
    QString EtiPrinter;
    int etiquetas_dx = 0, etiquetas_dy = 0; // millimetres
    QString ofNombre, ofTelefono, ofDireccion, ofTitular, ofCF, ofEmail;
    QByteArray LOGO; // the pharmacy logo file bytes; empty: none
    int iPrintDir = 0, iPrintPreparado = 0;
    int iprintCaduBlister = 0, nDiascaduBlister = 15, iPrintBlisterlote = 0;
    int IPosLogoEti = 0, iprintCNlabel = 1, iPrintQR = 1, iDatMedOb = 1, iprintLotecadu = 1;
    int iPrintTtrata_fin = 0, iPrintTyH = 1, IPrintNetra = 0, iprintv16 = 0;
    int iPrintEntEtiTapalote = 0, IPrintEntrega = 0;
    QString iVerPastilla = QStringLiteral("1"); // "1": pill pictures are shown
    int iPrintDibu = 0; // 1: lists print the pill pictures
    // Derived from the preferences when the copy is made.
    bool provincia19Marcada = false; // EsProvincia19Marcada
    bool modoTodo = false; // EsModoTodo: workshop mode
    // Thresholds the blister code carries (kind 1).
    int minTomaPermitida = 30, porCumpliBlister = 95;

    // The program's preferences now (defaults when there are none).
    static LabelSettings fromPreferences();
    // The same from a preferences object of the caller's (null: defaults).
    static LabelSettings fromPreferences(const TPreferences* p);
};

} // namespace qorv::labels
