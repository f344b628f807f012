#pragma once
// The posology of a treatment line: four take amounts and a calendar rule
// ("1-0-1-0:D:D:2", "1-0-0-0:S:2:1010100", "0-0-1-0:M:P:4:5:2", the older
// "1-0-0-0:3", or a weekly table of 28 values ending in ":T").
//
// A text is parsed once into a Posologia; evaluating a parsed posology for a
// day allocates nothing, so a load planner can ask it for many days. A text
// that cannot be read is kept as an invalid Posologia with the reason, never
// taken for a posology that applies on no day.
#include "machine/Fraction.h"

#include <QDate>
#include <QString>

#include <array>
#include <vector>

namespace qorv {

class Posologia {
public:
    enum class Regla {
        Invalida,
        TablaSemanal, // ":T": read by the weekly-table generator, not by the day rules
        CadaNDias, // D:D:n and the older :1 .. :7
        Rachas, // D:R:on:off
        DiasPares, // D:P
        DiasImpares, // D:I
        SemanasMascara, // S:n:mask
        MesDias, // M:D:days:n
        MesPosicion, // M:P:k:wd:n
        MesIntervalo, // M:I:from:to:n
    };

    static constexpr int kWeeklyValues = 28;

    Posologia() = default;
    static Posologia parse(const QString& text);
    // One take amount: a whole number, optionally "," (or ".") and a fraction
    // text the portions can hold ("5", "50", "25", "75", "33", "66", "12").
    static bool readAmount(QStringView text, Fraction& out);

    bool isValid() const { return regla_ != Regla::Invalida; }
    bool isWeeklyTable() const { return regla_ == Regla::TablaSemanal; }
    // Why the text was not read (empty when valid).
    const QString& error() const { return error_; }
    const QString& text() const { return text_; }

    // Rule posology: the four take amounts, exact, and as written.
    const std::array<Fraction, 4>& amounts() const { return amounts_; }
    const std::array<QString, 4>& amountTexts() const { return amountTexts_; }
    Fraction daySum() const;
    // Weekly table: the 28 values (breakfast..night, Monday..Sunday).
    const std::vector<Fraction>& tableValues() const { return table_; }
    const std::vector<QString>& tableTexts() const { return tableTexts_; }

    // Whether the rule applies on `day` within the load window
    // loadStart..loadEnd and the treatment window treatStart..treatEnd. A null
    // treatEnd means no end (today + 3000 days); `today` may be given to keep
    // the answer independent of the clock. False for an invalid posology, a
    // weekly table, a null treatStart or a day outside either window.
    bool aplicaEnFecha(const QDate& day, const QDate& loadStart, const QDate& loadEnd, const QDate& treatStart,
                       const QDate& treatEnd, const QDate& today = QDate()) const;

private:
    bool appliesByRule(const QDate& day, const QDate& treatStart) const;

    Regla regla_ = Regla::Invalida;
    QString error_;
    QString text_;
    std::array<Fraction, 4> amounts_{};
    std::array<QString, 4> amountTexts_{};
    std::vector<Fraction> table_;
    std::vector<QString> tableTexts_;
    int n_ = 0; // every n days / weeks / months
    int a_ = 0; // on, k or from
    int b_ = 0; // off, wd or to
    quint8 mask_ = 0; // weekday mask, bit 0 = Monday
    quint32 monthDays_ = 0; // days of the month, bit d = day d
};

enum class PosologyApplies { No, Si, Invalida };

// The message shown for a posology text that cannot be used:
// POSOLOGIA NO VALIDA: "text" (why).
QString PosologiaNoValidaTexto(const QString& text, const QString& why = QString());

// One-shot form for callers that evaluate a text once. Invalida when the text
// does not parse; a weekly table gives No (its days come from the table).
PosologyApplies PosologiaAplicaEnFecha(const QString& posologia, const QDate& day, const QDate& loadStart,
                                       const QDate& loadEnd, const QDate& treatStart, const QDate& treatEnd,
                                       const QDate& today = QDate());

} // namespace qorv
