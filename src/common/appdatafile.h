#pragma once
// The files the program writes live in the per-user data folder; the copies
// that ship with the program lie beside the executable and seed them.
#include <QString>

namespace appdata {

// The per-user data folder (created when missing), without a trailing '/'.
QString folder();

// The shipped, read-only copy of a data file: resource path + "/" + name.
QString shippedPath(const QString& name);

// The writable copy of a data file in the per-user folder. When it does not
// exist yet it is copied from the shipped one (when there is one).
QString writablePath(const QString& name);

// Copies the shipped file over to the writable place when that is empty.
// True when the writable file exists afterwards; otherwise `error` says why.
bool seedFromShipped(const QString& name, QString* error = nullptr);

// Copies the shipped file of the same name to `target` when nothing lies
// there (after a damaged file was set aside). True when `target` exists
// afterwards; otherwise `error` says why.
bool restoreFromShipped(const QString& target, QString* error = nullptr);

}  // namespace appdata
