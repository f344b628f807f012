#pragma once
// The printed patient record: identification, contact, doctor and carer,
// health notes, the photo and the documents kept for the patient, one
// document a line, on the program's report frame (pharmacy and page count
// in the footer).
#include "labels/LabelSettings.h"
#include "labels/Page.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace qorv {

class TDM;

struct FichaPrintSettings {
    QString pais = QStringLiteral("0");
    bool provincia19Marcada = false; // EsProvincia19Marcada: the TSI box prints
    labels::LabelSettings label;
    QString carpeta; // the patient's folder (the photo)
    QDate printDate = QDate::currentDate();
    // The program's settings and the patient's folder.
    static FichaPrintSettings current(TDM& dm, int idPaciente);
};

// `paciente`: the patient's row (Paciente columns). With no documents one
// blank line prints, so the record always has its page.
labels::Document ImprimirFichaPaciente(const QVariantMap& paciente, const QString& titulo,
                                       const QStringList& documentos, const FichaPrintSettings& settings);

// The record of patient `idPaciente` with the documents of its folder and
// its access-log row (eConsulta, "LISTADO FICHA PACIENTE"); an empty
// document when the patient is not there.
labels::Document ImprimirFichaPacienteGuardado(TDM& dm, int idPaciente);

} // namespace qorv
