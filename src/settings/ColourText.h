#pragma once
// Colours as the Windows program wrote them, in the medication catalogue
// (Medicamento.ColorI, ColorD, ColorT), the medication file and the label
// designs (Etiquetas_detalle.FontColor, .eti files): a colour name of the
// Windows program ("clWhite", "clRed", ...), "$" and eight hexadecimal
// digits (zero byte, blue, green, red), or the same number in decimal.
#include <QColor>
#include <QString>

namespace qorv {

// The colour of a stored text; `fallback` (and *ok false) for an empty or
// unreadable text.
QColor ColorDeTexto(const QString& text, const QColor& fallback = QColor(Qt::white), bool* ok = nullptr);
// The stored text of a colour: its name when it has one, else "$00BBGGRR".
QString TextoDeColor(const QColor& color);

// The colour as the Windows program's integer (blue in the high byte).
quint32 ColorABgr(const QColor& color);
QColor ColorDeBgr(quint32 bgr);

} // namespace qorv
