/*
 * Keeps an item's link to a single view, plus its title and visibility. attach moves the item by
 * having the old view drop it and the new view add it, and every visible change asks the view to
 * refresh.
 */
#include "PolarItem.h"

#include "PolarView.h"

PolarItem::PolarItem(const QwtText& title) : m_title(title) {}

// Detaching here keeps the view's item list free of deleted items.
PolarItem::~PolarItem() { detach(); }

void PolarItem::attach(PolarView* plot) {
  // Reattaching to the current view does nothing.
  if (plot == m_plot) {
    return;
  }
  if (m_plot != nullptr) {
    m_plot->attachItem(this, false);
  }
  m_plot = plot;
  if (m_plot != nullptr) {
    m_plot->attachItem(this, true);
  }
}

void PolarItem::detach() { attach(nullptr); }

PolarView* PolarItem::plot() const { return m_plot; }

void PolarItem::setTitle(const QwtText& title) {
  if (m_title != title) {
    m_title = title;
    itemChanged();
  }
}

const QwtText& PolarItem::title() const { return m_title; }

void PolarItem::setVisible(bool on) {
  if (on != m_visible) {
    m_visible = on;
    itemChanged();
  }
}

bool PolarItem::isVisible() const { return m_visible; }

void PolarItem::itemChanged() {
  if (m_plot != nullptr) {
    m_plot->autoRefresh();
  }
}
