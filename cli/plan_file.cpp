/*
 * Reads a plan file line by line and returns one output path per row of the given list. Each line
 * is checked for its version, and each plan line for its row number and source, before its output
 * is stored. After the last line, a row without an output or a missing totals line still rejects
 * the whole plan, so a caller never gets a partial list.
 */
#include "cli/plan_file.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/json_lines.h"

namespace fs = std::filesystem;

std::optional<std::vector<fs::path>> ReadPlannedOutputs(const std::string& file, const EntryList& rows,
                                                        std::string& error) {
  QFile in(QString::fromStdString(file));
  if (!in.open(QIODevice::ReadOnly)) {
    error = file + ": cannot be read: " + in.errorString().toStdString();
    return std::nullopt;
  }
  // Empty means not named yet, which the loop after the reading looks for.
  std::vector<std::optional<fs::path>> outputs(rows.size());
  bool totals = false;
  for (size_t number = 1; !in.atEnd(); ++number) {
    const QJsonDocument line = QJsonDocument::fromJson(in.readLine());
    const QJsonObject object = line.object();
    const std::string where = file + " line " + std::to_string(number);
    if (!line.isObject() || object.value("schema").toInt(-1) != kJsonSchemaVersion) {
      error = where + ": not a plan line of this version (zentavo-convert --plan --json writes them)";
      return std::nullopt;
    }
    const QString event = object.value("event").toString();
    totals = totals || event == "plan-totals";
    if (event != "plan") continue;
    const double row = object.value("row").toDouble(-1);
    // A missing row number reads as -1 and is refused here. The test is made on the double, before
    // the cast, because casting a negative value to size_t is undefined. With 3 rows, 2 passes and
    // 3 does not.
    if (row < 0 || row >= static_cast<double>(rows.size())) {
      error = where + ": the plan of another list (it has more files than the " + std::to_string(rows.size()) +
              " given)";
      return std::nullopt;
    }
    const size_t index = static_cast<size_t>(row);
    const fs::path source = object.value("source").toString().toStdString();
    // Compares the paths as written, without asking the disk: "./a.flac" and "a.flac" differ.
    if (source != rows[index]->path) {
      error = where + ": the plan of another list: file " + std::to_string(index + 1) + " is " + source.string() +
              " there and " + rows[index]->path.string() + " here";
      return std::nullopt;
    }
    outputs[index] = object.value("output").toString().toStdString();
  }
  std::vector<fs::path> named;
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (!outputs[i]) {
      error = file + ": the plan of another list: it does not name file " + std::to_string(i + 1) + ", " +
              rows[i]->path.string();
      return std::nullopt;
    }
    named.push_back(std::move(*outputs[i]));
  }
  // An empty file given with an empty list gets past the loop above and is caught here.
  if (!totals) {
    error = file + ": cut short (no plan-totals line)";
    return std::nullopt;
  }
  return named;
}
