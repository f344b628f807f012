#pragma once
// The text of every order the program sends to the dispenser. Pure
// functions, so each order can be checked against its exact text.
//
// Every order is a name, fields each followed by ";" and "|" at the end.
// From machine software 5.0 on, the orders with free text have "U" forms
// whose fields are Base64 of UTF-8.
#include <QString>
#include <QStringList>

#include <optional>

namespace qorv {

// A free text in a plain order: ";" would start a new field and "|" end the
// message, so both are removed.
QString dispenserPlainField(const QString& text);
// Base64 (RFC 4648, padded) of the UTF-8 bytes; an empty text stays empty.
QString dispenserBase64(const QString& text);
QString dispenserFromBase64(const QString& text);

// The patient a START names (its reference text) as the machine's close
// names it back: a 32-bit whole number, so the reference when it reads as
// one ("00123" is 123), else nothing (the machine then closes with 0).
std::optional<int> dispenserPatientNumber(const QString& patientId);

// The "U" forms are used when the machine software is 5.0 or higher.
bool dispenserUsesUnicode(double softVersion);

struct DispenserStartFields {
    QString patientId, patientName, blisterId, doctorName, date, reference;
    QString startMode = QStringLiteral("0");
    QString manualFlag = QStringLiteral("0");
};
QString orderStart(const DispenserStartFields& f, bool unicode);

// The seventeen fields of a charge, already formed (counts text, portion
// code, warning, pill appearance with colours as six hex digits).
struct DispenserChargeFields {
    QString name, counts, description, medicationId, lot, expiry;
    int warningCode = 0;
    QString warningText;
    int shape = 0, size = 0, score = 0;
    QString printedText;
    QString colour1 = QStringLiteral("000000"), colour2 = QStringLiteral("000000"), colour3 = QStringLiteral("000000");
    int portionCode = 1;
    int bilayer = 0;
};
QString orderCharge(const DispenserChargeFields& f, bool unicode);

QString orderInit(const QString& count);
QString orderBlisterLabel(const QString& text, bool unicode);
QString orderBarcodeAnswer(bool valid, const QString& message, bool unicode);
QString orderClose();
QString orderCancel();
QString orderReboot();
QString orderConfigTouch();
QString orderSetMachineId(const QString& id);
QString orderConfig(int idioma, int sonido, int recuperacion, int carga);
QString orderConfigIp(const QString& mip, const QString& sip, const QString& dip, const QString& mskip,
                      const QString& gatip);
// The comm-mode order: "1" and the connection key, or "0" and an empty key.
QString orderCommMode(bool encipher, const QString& connectionKey);
// The same order with the key hidden, for the log.
QString orderCommModeForLog(bool encipher);

// Requests that the machine answers.
QString requestStatus();
QString requestVersion();
QString requestHT();
QString requestIp();
QString requestConfig();
QString requestInfo();
QString requestDiagnostic(bool launch);

// A U order shown with its fields decoded, for the log; other texts as given.
QString dispenserDecodedForLog(const QString& message);

// A received message cut into its name and fields (the text before "|",
// one trailing empty field removed).
struct DispenserMessage {
    QString name; // as received
    QStringList fields;
    QString lowerName() const { return name.trimmed().toLower(); }
};
DispenserMessage splitDispenserMessage(const QString& message);

} // namespace qorv
