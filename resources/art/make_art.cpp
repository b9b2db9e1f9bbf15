// Draws Quillet's artwork: the program icon (an SVG, rendered at every icon size), the tool bar
// strips in their three states, the menu bitmaps, the Preferences page icons and the vault tree's
// images. Every picture is drawn here; nothing is taken from elsewhere.
//
//   cmake --build <build> --target quillet_make_art
//   QT_QPA_PLATFORM=offscreen <build>/bin/quillet_make_art resources/art
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// ---- The program icon: a padlocked strongbox. ----

const char kProgramSvg[] = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <title>Quillet</title>
  <defs>
    <linearGradient id="body" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#34588f"/>
      <stop offset="1" stop-color="#1a2e52"/>
    </linearGradient>
    <linearGradient id="lid" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#5079b8"/>
      <stop offset="1" stop-color="#2f4f85"/>
    </linearGradient>
    <linearGradient id="brass" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#f7d97a"/>
      <stop offset="1" stop-color="#c48d24"/>
    </linearGradient>
  </defs>
  <rect x="20" y="84" width="216" height="148" rx="16" fill="url(#body)" stroke="#0e1a30" stroke-width="8"/>
  <path d="M20 100 Q20 36 128 36 Q236 36 236 100 L236 112 L20 112 Z" fill="url(#lid)" stroke="#0e1a30" stroke-width="8" stroke-linejoin="round"/>
  <rect x="52" y="40" width="18" height="188" fill="#d9b04f" stroke="#7a5a17" stroke-width="3"/>
  <rect x="186" y="40" width="18" height="188" fill="#d9b04f" stroke="#7a5a17" stroke-width="3"/>
  <path d="M100 150 L100 122 A28 28 0 0 1 156 122 L156 150" fill="none" stroke="#0e1a30" stroke-width="22" stroke-linecap="round"/>
  <path d="M100 150 L100 122 A28 28 0 0 1 156 122 L156 150" fill="none" stroke="#d5dae3" stroke-width="12" stroke-linecap="round"/>
  <rect x="82" y="140" width="92" height="76" rx="12" fill="url(#brass)" stroke="#6b4c10" stroke-width="6"/>
  <circle cx="128" cy="168" r="10" fill="#3a2a08"/>
  <path d="M122 172 L134 172 L138 198 L118 198 Z" fill="#3a2a08"/>
</svg>
)svg";

// ---- Small pictures, drawn in a 32 x 32 space and scaled. ----

using Draw = std::function<void(QPainter&)>;

// Palette shared by the drawing helpers. The brass and vault-blue pairs are the program SVG's
// gradient stops written as RGB (#f7d97a is 247,217,122), so the small pictures match the icon's
// colours.
const QColor kOutline(40, 40, 48);
const QColor kBrassLight(247, 217, 122);
const QColor kBrassDark(196, 141, 36);
const QColor kSteel(200, 206, 216);
const QColor kVaultBlue(52, 88, 143);
const QColor kVaultDark(26, 46, 82);
const QColor kPaper(252, 252, 248);
const QColor kFolder(240, 190, 70);
const QColor kFolderDark(190, 135, 30);
const QColor kGreen(56, 150, 60);
const QColor kRed(200, 40, 40);
const QColor kBlue(40, 100, 200);

// Round caps and joins keep short, thick strokes soft at 16 px. The width is in the 32-unit space,
// so the default 1.5 becomes 0.75 px at 16 px and 1.5 px at 32 px.
QPen Pen(const QColor& colour, qreal width = 1.5) { return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// The gradient runs straight down from top to bottom in the painter's logical coordinates. Because
// Render scales the painter, callers give both ends in the 32-unit space and the gradient scales
// with the shape.
QLinearGradient Vertical(qreal top, qreal bottom, const QColor& a, const QColor& b) {
  QLinearGradient g(0, top, 0, bottom);
  g.setColorAt(0, a);
  g.setColorAt(1, b);
  return g;
}

// Every measure is a fraction of the body width w. For body (7,15,18,14): w=18, the shackle is
// 11.16 wide from x=10.42, and its legs rise to y=11.04. The arc sweeps from 180 to 0 degrees over
// the top, peaking at y=5.46. When open, lift=5.04 raises the whole shackle, and the left leg
// starts 0.9 above the body, leaving a visible gap. The right leg always runs 1 unit into the
// body. The body is drawn after the shackle so it hides both leg ends.
void Padlock(QPainter& p, QRectF body, bool open) {
  const qreal w = body.width();
  const qreal shackleW = w * 0.62;
  const qreal left = body.center().x() - shackleW / 2;
  const qreal lift = open ? w * 0.28 : 0;
  QPainterPath shackle;
  shackle.moveTo(left, body.top() - (open ? lift - w * 0.05 : 0));
  shackle.lineTo(left, body.top() - w * 0.22 - lift);
  // Starting at 180 degrees and sweeping -180 runs clockwise on screen, from the left leg over the
  // top to the right leg.
  shackle.arcTo(QRectF(left, body.top() - w * 0.22 - lift - shackleW / 2, shackleW, shackleW), 180, -180);
  shackle.lineTo(left + shackleW, body.top() + 1);
  p.setBrush(Qt::NoBrush);
  p.setPen(Pen(kOutline, w * 0.22));
  // The shackle is stroked twice: a wide dark pen first, then a narrower steel pen on top. This
  // leaves a dark outline on both sides of a light bar.
  p.drawPath(shackle);
  p.setPen(Pen(kSteel, w * 0.12));
  p.drawPath(shackle);
  p.setPen(Pen(kOutline, 1.2));
  p.setBrush(Vertical(body.top(), body.bottom(), kBrassLight, kBrassDark));
  p.drawRoundedRect(body, w * 0.14, w * 0.14);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(58, 42, 8));
  const QPointF c = body.center();
  // Keyhole: a round head just above the body's centre and a slot below it, both drawn without a
  // pen.
  p.drawEllipse(QPointF(c.x(), c.y() - body.height() * 0.08), w * 0.1, w * 0.1);
  p.drawRect(QRectF(c.x() - w * 0.05, c.y() - body.height() * 0.05, w * 0.1, body.height() * 0.3));
}

// The lid takes the top 32% of r. The body starts at 0.8 of the lid's height, so its top edge sits
// under the lid, which is drawn next and overlaps it. For r=(2,6,24,22), the lid is 7.04 high and
// the body starts at y=11.63. The two brass bands, each 2.4 wide and inset 3.84 from each side,
// are drawn last so they cross both lid and body.
void Coffer(QPainter& p, QRectF r) {
  const qreal lid = r.height() * 0.32;
  p.setPen(Pen(kOutline, 1.4));
  p.setBrush(Vertical(r.top() + lid, r.bottom(), kVaultBlue, kVaultDark));
  p.drawRoundedRect(QRectF(r.left(), r.top() + lid * 0.8, r.width(), r.height() - lid * 0.8), 2, 2);
  QPainterPath top;
  top.moveTo(r.left(), r.top() + lid);
  top.quadTo(r.left(), r.top(), r.center().x(), r.top());
  top.quadTo(r.right(), r.top(), r.right(), r.top() + lid);
  top.closeSubpath();
  p.setBrush(Vertical(r.top(), r.top() + lid, QColor(80, 121, 184), QColor(47, 79, 133)));
  p.drawPath(top);
  p.setPen(Pen(QColor(122, 90, 23), 0.8));
  p.setBrush(QColor(217, 176, 79));
  const qreal band = r.width() * 0.1;
  p.drawRect(QRectF(r.left() + r.width() * 0.16, r.top() + 1, band, r.height() - 1.5));
  p.drawRect(QRectF(r.right() - r.width() * 0.16 - band, r.top() + 1, band, r.height() - 1.5));
}

// The folded corner is 30% of the width. The page outline cuts that corner off, and a grey
// triangle fills it. Text lines start 2 units below the fold and repeat every 3.5 units while they
// stay 2 units clear of the bottom. For r=(4,2,18,24), fold=5.4, giving five lines at y=9.4, 12.9,
// 16.4, 19.9 and 23.4.
void Document(QPainter& p, QRectF r) {
  const qreal fold = r.width() * 0.3;
  QPainterPath page;
  page.moveTo(r.topLeft());
  page.lineTo(r.right() - fold, r.top());
  page.lineTo(r.right(), r.top() + fold);
  page.lineTo(r.bottomRight());
  page.lineTo(r.bottomLeft());
  page.closeSubpath();
  p.setPen(Pen(kOutline, 1.2));
  p.setBrush(kPaper);
  p.drawPath(page);
  p.setBrush(QColor(220, 220, 214));
  QPainterPath corner;
  corner.moveTo(r.right() - fold, r.top());
  corner.lineTo(r.right() - fold, r.top() + fold);
  corner.lineTo(r.right(), r.top() + fold);
  corner.closeSubpath();
  p.drawPath(corner);
  p.setPen(Pen(QColor(150, 160, 175), 1.0));
  for (qreal y = r.top() + fold + 2; y < r.bottom() - 2; y += 3.5) {
    p.drawLine(QPointF(r.left() + 2.5, y), QPointF(r.right() - 2.5, y));
  }
}

void Envelope(QPainter& p, QRectF r) {
  p.setPen(Pen(kOutline, 1.3));
  p.setBrush(Vertical(r.top(), r.bottom(), QColor(255, 255, 255), QColor(226, 230, 238)));
  p.drawRoundedRect(r, 1.5, 1.5);
  // The flap is an open V down to 58% of the height. With no brush, only its two strokes show over
  // the filled body.
  QPainterPath flap;
  flap.moveTo(r.topLeft());
  flap.lineTo(r.center().x(), r.top() + r.height() * 0.58);
  flap.lineTo(r.topRight());
  p.setBrush(Qt::NoBrush);
  p.drawPath(flap);
}

// The darker back piece carries the tab, which rises to the top edge over the left 38%. The
// lighter front covers the lower 70%, so only the tab and a thin strip of the back remain visible.
// Both pieces use the same dark pen.
void Folder(QPainter& p, QRectF r) {
  p.setPen(Pen(kFolderDark.darker(140), 1.2));
  p.setBrush(kFolderDark);
  QPainterPath back;
  back.moveTo(r.left(), r.bottom());
  back.lineTo(r.left(), r.top());
  back.lineTo(r.left() + r.width() * 0.38, r.top());
  back.lineTo(r.left() + r.width() * 0.48, r.top() + r.height() * 0.15);
  back.lineTo(r.right(), r.top() + r.height() * 0.15);
  back.lineTo(r.right(), r.bottom());
  back.closeSubpath();
  p.drawPath(back);
  p.setBrush(Vertical(r.top(), r.bottom(), kFolder.lighter(115), kFolder));
  p.drawRect(QRectF(r.left(), r.top() + r.height() * 0.3, r.width(), r.height() * 0.7));
}

void Badge(QPainter& p, QPointF c, qreal radius, const QColor& colour) {
  p.setPen(Pen(colour.darker(150), 1.0));
  p.setBrush(colour);
  p.drawEllipse(c, radius, radius);
}

// Each white bar reaches 0.55 of the radius from the centre, so the plus stays inside the circle.
void PlusBadge(QPainter& p, QPointF c, qreal radius) {
  Badge(p, c, radius, kGreen);
  p.setPen(Pen(Qt::white, radius * 0.38));
  p.drawLine(QPointF(c.x() - radius * 0.55, c.y()), QPointF(c.x() + radius * 0.55, c.y()));
  p.drawLine(QPointF(c.x(), c.y() - radius * 0.55), QPointF(c.x(), c.y() + radius * 0.55));
}

void CrossBadge(QPainter& p, QPointF c, qreal radius) {
  Badge(p, c, radius, kRed);
  p.setPen(Pen(Qt::white, radius * 0.36));
  // The diagonals end 0.45 of the radius from the centre on each axis, about 0.64 of the radius
  // along the diagonal, so the cross stays inside the circle.
  const qreal d = radius * 0.45;
  p.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
  p.drawLine(QPointF(c.x() - d, c.y() + d), QPointF(c.x() + d, c.y() - d));
}

void GlyphBadge(QPainter& p, QRectF r, const QColor& colour, const QString& glyph) {
  p.setPen(Pen(colour.darker(150), 1.2));
  p.setBrush(Vertical(r.top(), r.bottom(), colour.lighter(130), colour));
  p.drawEllipse(r);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setBold(true);
  // The pixel size is set in the painter's scaled units. The 0.72 × 26-unit circle gives a 19-unit
  // glyph that shrinks with the picture.
  font.setPixelSize(qRound(r.height() * 0.72));
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(r, Qt::AlignCenter, glyph);
}

void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& colour, qreal width) {
  p.setPen(Pen(colour, width));
  p.drawLine(from, to);
  // This line points from the tip back along the shaft. Rotating copies of it by ±35 degrees gives
  // two barbs flaring backwards from `to`, each 2.4 × the pen width long. setAngle keeps p1 at the
  // tip.
  const QLineF line(to, from);
  QLineF a = line;
  a.setLength(width * 2.4);
  a.setAngle(line.angle() + 35);
  QLineF b = line;
  b.setLength(width * 2.4);
  b.setAngle(line.angle() - 35);
  p.drawLine(a);
  p.drawLine(b);
}

void Magnifier(QPainter& p, QPointF c, qreal radius) {
  p.setPen(Pen(kOutline, radius * 0.5));
  // The handle is drawn first, from 0.7 to 1.9 radii down and to the right. The lens's fill, drawn
  // afterwards, covers the handle's inner end.
  p.drawLine(c + QPointF(radius * 0.7, radius * 0.7), c + QPointF(radius * 1.9, radius * 1.9));
  p.setPen(Pen(kOutline, radius * 0.3));
  p.setBrush(QColor(190, 220, 250, 220));
  p.drawEllipse(c, radius, radius);
}

void Gear(QPainter& p, QPointF c, qreal radius) {
  QPainterPath gear;
  const int teeth = 8;
  // Sixteen steps π/8 apart. Even steps sit at full radius (tooth tops) and odd steps at 0.78 of
  // it (roots). Each step adds two points 0.2 rad either side of its angle, so tops and roots are
  // flat and the flanks slope between them.
  for (int i = 0; i < teeth * 2; ++i) {
    const qreal angle = i * M_PI / teeth;
    const qreal r = (i % 2 == 0) ? radius : radius * 0.78;
    const QPointF a(c.x() + r * std::cos(angle - 0.2), c.y() + r * std::sin(angle - 0.2));
    const QPointF b(c.x() + r * std::cos(angle + 0.2), c.y() + r * std::sin(angle + 0.2));
    if (i == 0) gear.moveTo(a);
    else gear.lineTo(a);
    gear.lineTo(b);
  }
  gear.closeSubpath();
  gear.addEllipse(c, radius * 0.32, radius * 0.32);
  // The centre ellipse is part of the same path, so under odd-even filling it becomes a hole
  // rather than a filled disc.
  gear.setFillRule(Qt::OddEvenFill);
  p.setPen(Pen(kOutline, 1.2));
  p.setBrush(Vertical(c.y() - radius, c.y() + radius, QColor(190, 196, 206), QColor(120, 128, 142)));
  p.drawPath(gear);
}

void Shield(QPainter& p, QRectF r) {
  QPainterPath shield;
  // Symmetric outline starting at top centre. It curves out to shoulders at 12% of the height,
  // runs straight down to 45%, then curves in to a point at bottom centre and back up the other
  // side to the start.
  shield.moveTo(r.center().x(), r.top());
  shield.quadTo(r.left() + r.width() * 0.25, r.top() + r.height() * 0.12, r.left(), r.top() + r.height() * 0.12);
  shield.lineTo(r.left(), r.top() + r.height() * 0.45);
  shield.quadTo(r.left(), r.bottom() - r.height() * 0.2, r.center().x(), r.bottom());
  shield.quadTo(r.right(), r.bottom() - r.height() * 0.2, r.right(), r.top() + r.height() * 0.45);
  shield.lineTo(r.right(), r.top() + r.height() * 0.12);
  shield.quadTo(r.right() - r.width() * 0.25, r.top() + r.height() * 0.12, r.center().x(), r.top());
  p.setPen(Pen(kOutline, 1.3));
  p.setBrush(Vertical(r.top(), r.bottom(), kVaultBlue.lighter(130), kVaultDark));
  p.drawPath(shield);
}

// The head has radius 0.22 × size. The shoulders span ±0.42 × size and reach from 0.3 to 0.85 ×
// size below the head's centre. For head (11,9) with size 20, the head radius is 4.4 and the
// shoulders run from x=2.6 to 19.4, ending at y=26.
void Person(QPainter& p, QPointF head, qreal size, const QColor& colour) {
  p.setPen(Pen(colour.darker(160), 1.0));
  p.setBrush(colour);
  p.drawEllipse(head, size * 0.22, size * 0.22);
  QPainterPath body;
  body.moveTo(head.x() - size * 0.42, head.y() + size * 0.85);
  body.quadTo(head.x() - size * 0.42, head.y() + size * 0.3, head.x(), head.y() + size * 0.3);
  body.quadTo(head.x() + size * 0.42, head.y() + size * 0.3, head.x() + size * 0.42, head.y() + size * 0.85);
  body.closeSubpath();
  p.drawPath(body);
}

// Each picture in the 32 x 32 space.
void DrawCreate(QPainter& p) {
  // The badge's centre at (24,23) lies on the coffer's lower-right edge, so it overlaps the
  // corner.
  Coffer(p, QRectF(2, 6, 24, 22));
  PlusBadge(p, QPointF(24, 23), 7);
}
// Lock and unlock use the same body rectangle and differ only in the open flag, so the two tool
// bar buttons line up.
void DrawUnlock(QPainter& p) { Padlock(p, QRectF(7, 15, 18, 14), true); }
void DrawLock(QPainter& p) { Padlock(p, QRectF(7, 15, 18, 14), false); }
void DrawExplorer(QPainter& p) {
  Folder(p, QRectF(2, 5, 26, 21));
  Magnifier(p, QPointF(19, 17), 5);
}
// A window with a blue title bar and three rows at y=13.5, 18.5 and 23.5. Each row has a small
// folder square and a grey line.
void DrawView(QPainter& p) {
  p.setPen(Pen(kOutline, 1.3));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(3, 4, 26, 24), 2, 2);
  p.setBrush(kBlue);
  p.drawRect(QRectF(3, 4, 26, 5));
  p.setPen(Pen(kBlue.darker(120), 1.6));
  for (int row = 0; row < 3; ++row) {
    const qreal y = 13.5 + row * 5;
    p.setBrush(kFolder);
    p.setPen(Pen(kFolderDark, 1.0));
    p.drawRect(QRectF(6, y - 1.5, 3, 3));
    p.setPen(Pen(QColor(110, 120, 135), 1.6));
    p.drawLine(QPointF(12, y), QPointF(25, y));
  }
}
// Encrypt and decrypt differ only in whether the small padlock over the page's lower-right corner
// is open.
void DrawEncrypt(QPainter& p) {
  Document(p, QRectF(4, 2, 18, 24));
  Padlock(p, QRectF(16, 19, 13, 11), false);
}
void DrawDecrypt(QPainter& p) {
  Document(p, QRectF(4, 2, 18, 24));
  Padlock(p, QRectF(16, 19, 13, 11), true);
}
void DrawEmail(QPainter& p) { Envelope(p, QRectF(2, 7, 28, 19)); }
void DrawEmailFiles(QPainter& p) {
  Document(p, QRectF(5, 2, 16, 20));
  Envelope(p, QRectF(9, 14, 21, 15));
}
void DrawDeleteVault(QPainter& p) {
  Coffer(p, QRectF(2, 6, 24, 22));
  CrossBadge(p, QPointF(24, 23), 7);
}
void DrawRefresh(QPainter& p) {
  p.setBrush(Qt::NoBrush);
  p.setPen(Pen(kGreen, 3.4));
  // Angles are in sixteenths of a degree. The two 150-degree arcs cover 100–250 and 280–70
  // degrees, leaving 30-degree gaps where the arrowheads at (11,24.5) and (21,7.5) point around
  // the circle.
  p.drawArc(QRectF(6, 6, 20, 20), 100 * 16, 150 * 16);
  p.drawArc(QRectF(6, 6, 20, 20), 280 * 16, 150 * 16);
  Arrow(p, QPointF(8, 22), QPointF(11, 24.5), kGreen, 3.0);
  Arrow(p, QPointF(24, 10), QPointF(21, 7.5), kGreen, 3.0);
}
void DrawCopy(QPainter& p) {
  Document(p, QRectF(3, 2, 16, 21));
  Document(p, QRectF(12, 9, 16, 21));
}
// Two crossing grey blades with red ring handles below them, drawn with no brush so the rings stay
// hollow.
void DrawCut(QPainter& p) {
  p.setPen(Pen(QColor(120, 128, 140), 2.6));
  p.drawLine(QPointF(10, 4), QPointF(21, 21));
  p.drawLine(QPointF(22, 4), QPointF(11, 21));
  p.setPen(Pen(kRed.darker(120), 2.4));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(9, 24), 4.5, 4.5);
  p.drawEllipse(QPointF(23, 24), 4.5, 4.5);
}
// Brown board, steel clip at the top edge, and a document over the lower right, drawn last so it
// lies on top.
void DrawPaste(QPainter& p) {
  p.setPen(Pen(kOutline, 1.3));
  p.setBrush(QColor(176, 124, 64));
  p.drawRoundedRect(QRectF(4, 4, 20, 25), 2, 2);
  p.setBrush(kSteel);
  p.drawRoundedRect(QRectF(9, 2, 10, 5), 1.5, 1.5);
  Document(p, QRectF(13, 11, 16, 19));
}
void DrawHelp(QPainter& p) { GlyphBadge(p, QRectF(3, 3, 26, 26), kBlue, QStringLiteral("?")); }
void DrawAbout(QPainter& p) { GlyphBadge(p, QRectF(3, 3, 26, 26), QColor(52, 120, 180), QStringLiteral("i")); }
void DrawGeneral(QPainter& p) { Gear(p, QPointF(16, 16), 13); }
void DrawSecurity(QPainter& p) {
  Shield(p, QRectF(4, 2, 24, 28));
  // The small closed padlock is centred on the shield, drawn after it so it sits in front.
  Padlock(p, QRectF(11, 15, 10, 8), false);
}
// The coffer is larger and shifted left compared with the create picture, making room for the
// padlock over its lower-right corner. The locked and unlocked forms differ only in the open flag.
void DrawLockedVault(QPainter& p) {
  Coffer(p, QRectF(1, 4, 26, 24));
  Padlock(p, QRectF(16, 19, 13, 11), false);
}
void DrawUnlockedVault(QPainter& p) {
  Coffer(p, QRectF(1, 4, 26, 24));
  Padlock(p, QRectF(16, 19, 13, 11), true);
}
void DrawFolder(QPainter& p) { Folder(p, QRectF(2, 5, 28, 22)); }
void DrawRecommend(QPainter& p) {
  Person(p, QPointF(11, 9), 20, QColor(70, 130, 200));
  QPainterPath heart;
  // Two cubic curves leave the bottom point (24,30), meet at the notch (24,19), and close back at
  // the bottom.
  heart.moveTo(24, 30);
  heart.cubicTo(14, 23, 18, 14, 24, 19);
  heart.cubicTo(30, 14, 34, 23, 24, 30);
  p.setPen(Pen(kRed.darker(140), 1.0));
  p.setBrush(kRed);
  p.drawPath(heart);
}

// The picture is painted into a premultiplied image and scaled from the 32-unit space (16 px gives
// a factor of 0.5). It is returned as straight ARGB32, which Strip's blend reads as plain colour
// values and the PNG stores as plain alpha.
QImage Render(const Draw& draw, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.scale(size / 32.0, size / 32.0);
  draw(p);
  p.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

// ---- Tool bar strips: opaque, the key colour at the first pixel means "transparent". ----

const QRgb kKey = qRgb(255, 0, 255);
const QColor kFace(236, 236, 236);  // what soft edges are blended against

// Each tool bar gets one strip per state.
enum class State { Normal, Hot, Disabled };

// Hot moves each channel towards 255 by 35, 30 and 20% (red, green, blue): grey 100 becomes
// (154,146,131), lighter and warmer. Disabled takes a 30/59/11 weighted grey and squeezes it into
// 150..230. For example, kRed (200,40,40) gives a grey of 88, and 150 + 88×80/255 = 177 for all
// three channels.
QRgb Restyle(QRgb c, State state) {
  int r = qRed(c), g = qGreen(c), b = qBlue(c);
  if (state == State::Hot) {
    // Lighter and a little warmer: the picture lights up under the pointer.
    r = r + (255 - r) * 35 / 100;
    g = g + (255 - g) * 30 / 100;
    b = b + (255 - b) * 20 / 100;
  } else if (state == State::Disabled) {
    const int grey = (r * 30 + g * 59 + b * 11) / 100;
    r = g = b = 150 + grey * 80 / 255;
  }
  // Keep clear of the key colour.
  if (qRgb(r, g, b) == kKey) g = 1;
  return qRgb(r, g, b);
}

// The pictures sit side by side, each size pixels wide, in an image with no alpha, so transparency
// can only be shown by the key colour. Pixels with alpha below 48 stay key. The rest are blended
// against kFace: a red value of 200 at alpha 128 becomes (200×128 + 236×127)/255 = 217. Soft edges
// therefore suit a face of that grey.
QImage Strip(const std::vector<Draw>& pictures, int size, State state) {
  // Seven 32-pixel pictures give a 224 × 32 strip. An empty list would give a zero-width image.
  QImage strip(size * static_cast<int>(pictures.size()), size, QImage::Format_RGB32);
  strip.fill(kKey);
  for (size_t i = 0; i < pictures.size(); ++i) {
    const QImage picture = Render(pictures[i], size);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const QRgb c = picture.pixel(x, y);
        const int a = qAlpha(c);
        if (a < 48) continue;
        const QRgb blended = qRgb((qRed(c) * a + kFace.red() * (255 - a)) / 255,
                                  (qGreen(c) * a + kFace.green() * (255 - a)) / 255,
                                  (qBlue(c) * a + kFace.blue() * (255 - a)) / 255);
        strip.setPixel(static_cast<int>(i) * size + x, y, Restyle(blended, state));
      }
    }
  }
  // The first pixel must stay the key colour: every picture leaves its corners empty.
  strip.setPixel(0, 0, kKey);
  return strip;
}

// A failed write is reported with its path and returns false. The caller carries on with the other
// files and reflects the failure in the exit code.
bool Save(const QImage& image, const QString& path) {
  if (!image.save(path, "PNG", 9)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

}  // namespace

// The GUI application object is created first because painting text and rendering the SVG need
// Qt's GUI setup. Exit codes: 2 for wrong arguments, 1 if any file could not be written, 0
// otherwise.
int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <resources/art folder>\n", argv[0]);
    return 2;
  }
  // The folder is used as given. Nothing here creates it, so a missing folder makes every save
  // fail.
  const QDir out(QString::fromLocal8Bit(argv[1]));
  bool ok = true;

  QFile svg(out.filePath(QStringLiteral("quillet.svg")));
  // `ok` comes last in each `&&` chain, so each step still runs after an earlier failure. An empty
  // write counts as a failure.
  ok = svg.open(QIODevice::WriteOnly | QIODevice::Truncate) && svg.write(kProgramSvg) > 0 && ok;
  svg.close();
  // The renderer parses the same text that was just written to the file, so the PNG icons always
  // match the SVG. render() with no target fits the 256-unit viewBox to the whole image, at every
  // size.
  QSvgRenderer renderer{QByteArray(kProgramSvg)};
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p);
    p.end();
    ok = Save(icon.convertToFormat(QImage::Format_ARGB32), out.filePath(QStringLiteral("icon-%1.png").arg(size))) && ok;
  }

  // Main tool bar: Create, Unlock, Lock, Launch explorer, View, Encrypt files, Email files.
  const std::vector<Draw> mainBar = {DrawCreate, DrawUnlock, DrawLock, DrawExplorer, DrawView, DrawEncrypt, DrawEmailFiles};
  // The three states of one list share their order and size, so button i covers the same pixels in
  // every strip.
  ok = Save(Strip(mainBar, 32, State::Normal), out.filePath(QStringLiteral("200.png"))) && ok;
  ok = Save(Strip(mainBar, 32, State::Hot), out.filePath(QStringLiteral("316.png"))) && ok;
  ok = Save(Strip(mainBar, 32, State::Disabled), out.filePath(QStringLiteral("302.png"))) && ok;
  // Link tool bar: Recommend a friend.
  const std::vector<Draw> link = {DrawRecommend};
  // The link bar has a single 16-pixel picture, so each of its strips is 16 × 16.
  ok = Save(Strip(link, 16, State::Normal), out.filePath(QStringLiteral("317.png"))) && ok;
  ok = Save(Strip(link, 16, State::Hot), out.filePath(QStringLiteral("319.png"))) && ok;
  ok = Save(Strip(link, 16, State::Disabled), out.filePath(QStringLiteral("318.png"))) && ok;

  // The id becomes the PNG's file name and size its width and height in pixels.
  struct Single {
    int id;
    int size;
    Draw draw;
  };
  const Single singles[] = {
      // Menu bitmaps.
      {206, 16, DrawCreate}, {305, 16, DrawUnlock}, {306, 16, DrawLock}, {307, 16, DrawDeleteVault},
      {308, 16, DrawRefresh}, {309, 16, DrawCopy}, {310, 16, DrawCut}, {311, 16, DrawPaste},
      {312, 16, DrawHelp}, {313, 16, DrawEncrypt}, {314, 16, DrawDecrypt}, {315, 16, DrawEmail},
      {304, 16, DrawAbout},
      // Preferences pages: General, Security, Email.
      {191, 32, DrawGeneral}, {190, 32, DrawSecurity}, {207, 32, DrawEmail},
      // Vault tree: locked vault, unlocked vault, folder.
      {194, 16, DrawLockedVault}, {195, 16, DrawUnlockedVault}, {196, 16, DrawFolder},
  };
  for (const Single& s : singles) {
    // Unlike the strips, these keep Render's alpha channel, so no key colour or face blending is
    // applied.
    ok = Save(Render(s.draw, s.size), out.filePath(QStringLiteral("%1.png").arg(s.id))) && ok;
  }
  return ok ? 0 : 1;
}
