#pragma once
// A pharmaceutical manufacturer's presentation data (pack size, form,
// colours, score line, whether the product can be blistered), one
// medication per line: "Medicamentos_Quenra.txt" beside the updater, and the
// `C` records of a medication file. 19 fields separated by ";"; double
// quotes are removed from every field, blanks from fields 6 and 10.
// Field 3 is the medication id, 6 the units, 7 "SI" when it can be
// blistered, 8 tablet, 9 capsule, 10 shape code, 12 volume, 13 score line
// ("SI", "SI, DOBLE"), 14 colour name, 18 and 19 the right and left halves'
// colours. It applies for Spain (country "0") only.
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace qorv {

inline constexpr char kPresentationFile[] = "Medicamentos_Quenra.txt";
inline constexpr char kPresentationUpdateFile[] = "Medicamentos_Quenra_UPD.txt";

// The 19 cleaned fields of a line (fewer when the line has fewer).
QStringList presentationFields(const QString& line);

// The columns of `Medicamento` a line writes (SPD, Definido, Fabricante and,
// for a product that can be blistered, Unidades, Comprimido, Capsula,
// Volumen, Shape, Ranura, Color, ColorD, ColorI). A whole-number field that
// does not read leaves its column out. Applies to a row unless the pharmacy
// has defined it (Definido true with SPD set).
QVariantMap presentationValues(const QStringList& fields);

} // namespace qorv
