#include "platform/forms/dialogs/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "platform/os/text/codepage.h"

namespace forms {

namespace {

// Names the translator this unit installed, so that a later call replaces it.
constexpr char kTranslatorName[] = "forms-qt-translations";

// Contexts whose texts Qt 6 took over from an older class, and that class. The catalogues of
// many languages were made before and hold the texts under the older name only (the file types
// "Folder", "Drive", "%1 File", ... of the file dialog's type column).
struct MovedContext {
  const char* context;
  const char* older;
};
constexpr MovedContext kMovedContexts[] = {
    {"QAbstractFileIconProvider", "QFileDialog"},
};

// Qt's catalogue, which also answers a text asked for under a context it knows only by the
// older name.
class CatalogueTranslator : public QTranslator {
 public:
  explicit CatalogueTranslator(QObject* parent) : QTranslator(parent) {}

  QString translate(const char* context, const char* source, const char* disambiguation,
                    int n) const override {
    QString text = QTranslator::translate(context, source, disambiguation, n);
    if (!text.isEmpty() || context == nullptr) {
      return text;
    }
    for (const MovedContext& moved : kMovedContexts) {
      if (qstrcmp(context, moved.context) == 0) {
        text = QTranslator::translate(moved.older, source, disambiguation, n);
        if (!text.isEmpty()) {
          return text;
        }
      }
    }
    return text;
  }
};

}  // namespace

bool LoadQtTranslations(const QLocale& locale) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) {
    return false;
  }
  if (auto* previous = application->findChild<QTranslator*>(QLatin1String(kTranslatorName),
                                                            Qt::FindDirectChildrenOnly)) {
    QCoreApplication::removeTranslator(previous);
    delete previous;
  }
  if (locale.language() == QLocale::C || locale.language() == QLocale::English) {
    return true;  // Qt's texts are English already
  }
  auto* translator = new CatalogueTranslator(application);  // goes with the application
  translator->setObjectName(QLatin1String(kTranslatorName));
  // Only the widgets' own module: the catalogue "qt" would pull in every module's.
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

bool LoadQtTranslations() {
  return LoadQtTranslations(QLocale(QString::fromStdString(os::UserLocaleName())));
}

}  // namespace forms
