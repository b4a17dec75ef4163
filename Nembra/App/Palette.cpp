/*
 * Resolves the app's colours for a light or dark appearance and keeps them in step with the
 * system's. A palette change heard by the event filter leads through followSystem() to setDark(),
 * whose signal makes bound views read their colours again. Nothing is cached: `m_dark` is the one
 * piece of state, and the getters work from it at each read.
 */
#include "Nembra/App/Palette.h"

#include "Nembra/ChatMemberText/ChatMemberText.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace Nembra {

QColor Colors::rgb(quint32 value)
{
    // Each channel is one byte: 0x1BC67B gives 27, 198 and 123, each divided by 255.
    return QColor::fromRgbF(float((value >> 16) & 0xFF) / 255.0f, float((value >> 8) & 0xFF) / 255.0f,
                            float(value & 0xFF) / 255.0f, 1.0f);
}

Palette::Palette(QObject* parent) : QObject(parent)
{
    // Without an application object there is no system palette to read, so the appearance stays
    // light until setDark() is called.
    if (qGuiApp) {
        followSystem();
        qGuiApp->installEventFilter(this);
    }
}

void Palette::setDark(bool value)
{
    // A palette change that leaves the window colour on the same side of the threshold announces
    // nothing.
    if (m_dark == value)
        return;
    m_dark = value;
    // Message texts are written as rich text with the mention colour of the appearance they show in.
    ChatMemberText::setDarkAppearance(value);
    // Comes last, so that handlers read the new `m_dark` and ChatMemberText has already been told.
    emit appearanceChanged();
}

// Qt 6.4 has no colour-scheme hint: the system's window colour tells a dark appearance from a light one.
void Palette::followSystem()
{
    setDark(QGuiApplication::palette().color(QPalette::Window).lightness() < 128);
}

bool Palette::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange)
        followSystem();
    return QObject::eventFilter(watched, event);
}

QColor Palette::contextBand(int band, const QColor& fallback) const
{
    switch (band) {
    case 0: return QColor::fromRgbF(0.20f, 0.51f, 0.37f);
    case 1: return QColor::fromRgbF(0.84f, 0.68f, 0.02f);
    case 2: return QColor::fromRgbF(0.91f, 0.49f, 0.09f);
    case 3: return QColor::fromRgbF(0.83f, 0.24f, 0.24f);
    }
    // Reached by a negative band or one above 3.
    return fallback;
}

QColor Palette::sidebar() const
{
    const QColor over = canvas(), under = surface();
    // In the light appearance red is 241 * 0.55 + 255 * 0.45, about 247.
    constexpr float opacity = 0.55f;
    return QColor::fromRgbF(over.redF() * opacity + under.redF() * (1 - opacity),
                            over.greenF() * opacity + under.greenF() * (1 - opacity),
                            over.blueF() * opacity + under.blueF() * (1 - opacity));
}

QColor Palette::divider() const
{
    return Colors::rgb(m_dark ? 0x34373E : 0xE1E3E7);
}

QColor Palette::primaryText() const
{
    return Colors::rgb(m_dark ? 0xF1F2F4 : 0x22252A);
}

QColor Palette::primaryLabel(bool enabled) const
{
    return enabled ? actionPrimaryInk() : muted();
}

QColor Palette::primaryFill(bool enabled, bool pressed) const
{
    if (!enabled)
        return chosen();
    return pressed ? actionPrimaryPressed() : actionPrimary();
}

} // namespace Nembra
