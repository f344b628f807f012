#pragma once
// Patient identification cards: an A4 sheet of two columns of six labels,
// each with the patient's name, reference and an EAN-8 of the patient's
// number, and the choice of the first free position of a partly used sheet.
#include "labels/Page.h"

#include <QList>
#include <QString>

namespace qorv::labels {

struct PatientCard {
    int idPaciente = -1; // -1: a position already used, printed blank
    QString refPaciente;
    QString nombre;
};

// Format 0: labels of 100 mm; format 1: labels of 85.5 mm (column space
// 27 mm). `pais` "2" prints only the reference and the code.
Document ImprimirEtiquetasPaciente(const QString& title, const QList<PatientCard>& cards, int format,
                                   const QString& pais);

// The label sheets of the position dialog: rows by columns.
struct LabelSheet {
    const char* page; // PEtiquetas6x2, ...
    const char* caption; // "Etiqueta 6x2"
    const char* prefix; // position panels: "Pe1" ... "Pe12"
    int rows, columns;
};
const QList<LabelSheet>& LabelSheets();

// Pressing position `n` of a sheet: positions 1 to n-1 are taken (marked
// "X") and their count is the number of blank labels to print first.
struct LabelPositions {
    int vneti = 0;
    QList<bool> marked; // per position, 1-based order
    void press(int n, int positions);
};

} // namespace qorv::labels
