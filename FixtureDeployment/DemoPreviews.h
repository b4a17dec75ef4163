#pragma once

#include "FixtureDeployment/FixtureServer.h"

#include <QByteArray>

namespace NBFixture {

// A PDF of that many A4 pages, each with a heading, Chinese body text and a drawn chart.
QByteArray samplePDF(int pages);
// A PNG of that size with a few coloured shapes.
QByteArray samplePNG(int width, int height);
// One of the small office documents kept with the demo: "roadmap.pptx" (12 slides),
// "requirements.docx" or "funnel.xlsx".
QByteArray sampleDocument(const QString& name);

struct SampleFile {
    QByteArray bytes;
    QByteArray contentType;
};
// A file of the kind the name's suffix says, made once per kind on first use and shared from any thread:
// Markdown with tables, CSV, PNG, JPEG, a PDF of six pages, the office documents, an HTML page, JSON,
// YAML, and plain text for any other name.
SampleFile sampleFile(QStringView name);

// The bytes of the demo owner's personal files, so that every viewer of the preview sheet shows
// something: a PDF, an image, an SVG, Markdown, JSON, HTML, text and the office documents.
void installDemoPreviews(FixtureServer& server, const QByteArray& owner);

} // namespace NBFixture
