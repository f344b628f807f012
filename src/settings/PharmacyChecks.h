#pragma once
// The shared checks that read the pharmacy's preferences, the program's
// version or the main database; the ones that need nothing else are in
// base/SharedChecks.h.
#include <QString>
#include <QVariant>

class QSqlDatabase;

namespace qorv {

// Province tests on the preferences ofCP, Pais and COFM.
bool EsProvincia20();
bool EsProvincia20Marcada();
bool EsProvincia19();
bool EsProvincia19Marcada();

// Patients of the main database `db`: whether the patient's category
// (grouping of table 0) asks for special treatment, and whether the
// patient's stock is managed (IConInven not 0, or the patient not found).
bool PacienteTrataEspecial(const QSqlDatabase& db, int idPaciente);
bool PacienteConInventario(const QSqlDatabase& db, int idPaciente);
// The same from the patient's IConInven as read (null: not found, or not set).
bool ConInventario(const QVariant& iconInven);

// A Spanish identity number (see base/SharedChecks.h) with the preference Pais.
bool ValidarDocumento(const QString& texto);

// "Version " and the program's four-part version.
QString TextoVersion();

} // namespace qorv
