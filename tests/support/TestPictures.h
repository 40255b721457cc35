#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

// A picture as the bytes of a PNG file, for a server or a file to hand out.
inline QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A table case's name as GoogleTest accepts it: the case's `name` with blanks as underscores.
template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}
