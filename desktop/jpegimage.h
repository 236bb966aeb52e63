#pragma once

// JPEG decoding with libjpeg, for the splash picture.

#include <QByteArray>
#include <QImage>

// Decodes a whole JPEG file held in memory; throws std::runtime_error with
// libjpeg's message when the data is not a JPEG picture it can read.
namespace lexaro::quorvia {

QImage DecodeJpeg(const QByteArray& data);

}  // namespace lexaro::quorvia
