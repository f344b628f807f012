#pragma once
// Fuzz input as the program meets it: keyboard-wedge text arrives as
// Latin-1 bytes or as UTF-8, so every input is tried both ways.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

template <typename Check>
void forEachDecoding(const uint8_t* data, size_t size, Check check)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    check(QString::fromLatin1(bytes));
    check(QString::fromUtf8(bytes));
}
