#pragma once
// A test run's report: one A4 page of PDF (Qt's own PDF writer, real text in the system's
// sans-serif face) with the run's name, conditions, stop reason and times, its figures as its
// result file prints them, voltage and current against time (gaps hatched, events and notes
// marked), voltage against charge, and the files it came from.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "run/run_result.hpp"

namespace quvo::history {

// The texts of a result file's numbers as the file prints them ("2511.2000", not 2511.2): the
// report copies them, so that what it says can be found in the file as it is.
class PrintedResult {
  public:
    // Nothing for a file that is no result file, with `error` set.
    static std::optional<PrintedResult> read(const QString& path, QString* error);

    const run::RunResult& result() const { return result_; }
    const QJsonObject& json() const { return json_; }
    // The number at `key` (or at `key`.`member`), as written; "–" where it is null or missing.
    QString number(const QString& key, const QString& member = {}) const;
    // The gaps' lengths, in their order, as written.
    QStringList gapLengths() const;

  private:
    QByteArray bytes_;
    QJsonObject json_;
    run::RunResult result_;
};

// Writes the report of the run whose result file is `resultPath`, from the records of
// `dayFiles`, into `pdfPath` (replaced in one step). False with `error` set when it cannot.
// `notes` gets what the reader should know (no records found, lines skipped).
bool writeRunReport(const QString& resultPath, const QStringList& dayFiles, const QString& pdfPath,
                    QString* error, QStringList* notes);

}  // namespace quvo::history
