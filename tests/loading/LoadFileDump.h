/*
 * Turns the content read from a load file into plain text that can be compared as a string. The
 * file name comes first, then the pending lines and then the labels, each in stored order, so a
 * change of order shows as a difference. A pending line takes four lines of output and a label
 * two.
 */
#pragma once
// A readable dump of the two tables the load-file reader fills, one line
// per row, for golden files and for comparing two readings.
#include "loading/format/LoadFile.h"

#include <QStringList>

namespace qorv::test {

inline QString dumpLoadFileTables(const LoadFileContent& c)
{
    auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    // Takes its copy by value because replace changes the string in place. The brackets make
    // blanks at either end visible, and escaped line breaks keep a field on one line.
    auto q = [](QString s) {
        return QLatin1Char('[')
            + s.replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('\r'), QStringLiteral("\\r"))
            + QLatin1Char(']');
    };
    QStringList out;
    // Keeps only the part after the last slash, so the same file read from two folders dumps
    // alike.
    out << QStringLiteral("FILE ") + c.fileName.section(QLatin1Char('/'), -1);
    for (const PendingLoadLine& p : c.lines) {
        out << QStringLiteral("R2 load=%1 seq=%2 code=%3 code2=%4 name=%5 desc=%6")
                   .arg(p.NumCarga)
                   .arg(p.Ncarga)
                   .arg(q(p.IdMedicamento), q(p.IDMedicamento_code), q(p.ProductName), q(p.Descripcion))
            << QStringLiteral("   counts=%1").arg(q(p.Posologia))
            << QStringLiteral("   patient=%1 name=%2 date=%3 number=%4 from=%5 to=%6 state=%7")
                   .arg(q(p.RefPaciente), q(p.Nombre), q(p.Fcarga), q(p.SI_NUMCARGA), q(p.SI_FECINI), q(p.SI_FECFIN),
                        q(p.EstadoCarga))
            << QStringLiteral(
                   "   loaded=%1 selected=%2 correct=%3 correctc=%4 error=%5 doctor=%6 tel=%7 lot=%8 expiry=%9")
                   .arg(b(p.ICarga), b(p.Selected), b(p.Icorrect), b(p.ICorrectc), q(p.ErrText), q(p.Medico),
                        q(p.MediTelef), q(p.Lote), q(p.Caducidad));
    }
    // The tenth marker of the L1 line is filled by a second arg call, after the nine texts before
    // it.
    for (const LabelLoadLine& l : c.labels) {
        out << QStringLiteral("L2 load=%1 seq=%2 code=%3 code2=%4 name=%5 desc=%6 posology=%7 spd=%8 loaded=%9")
                   .arg(l.NumCarga)
                   .arg(l.Ncarga)
                   .arg(q(l.IdMedicamento), q(l.IDMedicamento_Code), q(l.ProductName), q(l.Descripcion), q(l.Posologia),
                        q(l.spd), b(l.ICarga))
            << QStringLiteral("   L1 %1 %2 %3 %4 %5 %6 %7 %8 %9 %10")
                   .arg(q(l.RefPaciente), q(l.Nombre), q(l.NumBlister), q(l.FPreparacion), q(l.Finicio), q(l.FFin),
                        q(l.Farmacia), q(l.FarmaTelef), q(l.Medico))
                   .arg(q(l.MediTelef));
    }
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace qorv::test
