#pragma once
// Focus regions: the radial, planar and half-planar shapes that the user draws
// over the preview to choose what stays sharp (and where the vignette
// follows), the list that holds them with its active region, and the text
// form in which a list is stored as one string parameter.
//
// Every region is stored relative to an area rectangle passed to each
// operation (the layer area, at the render scale when rendering). With
// w x h the area's size and D its diagonal, a centre is an offset from the
// area's middle in units of D, radii are in units of D, and the angle (in
// radians) turns the region's own x axis toward +y, which is clockwise on the
// screen. The feather is a fraction of the radius: fully in focus up to
// (1 - feather) x radius, fading out until (1 + feather) x radius.
#include <vector>

#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QString>
#include <QStringList>
#include <Qt>

#include <boost/shared_ptr.hpp>

#include "image/geometry/IntRect.h"
#include "image/geometry/Vector2.h"

template <typename T>
class SingleChannelImage;

// Handles of a region under the pointer or being dragged.
enum RegionHandle : int {
    kRegionHandleNone = 0,
    kRegionHandleInactiveCenter = 1, // centre of a region that is not active
    kRegionHandleBody = 2,           // move the whole region
    kRegionHandleInnerEdge = 3,      // radial: inner ring; planar: centre line (rotate)
    kRegionHandleOuterEdge = 4,      // radial: outer ring; planar: band edge (width)
    kRegionHandleAxisPlusX = 5,      // radial: local (+x, 0); planar: centre point (move)
    kRegionHandleAxisMinusY = 6,     // local (0, -y)
    kRegionHandleAxisMinusX = 7,     // local (-x, 0)
    kRegionHandleAxisPlusY = 8,      // local (0, +y)
    kRegionHandleLast = 8
};

enum RegionType : int {
    kRegionTypeRadial = 1,
    kRegionTypePlanar = 2,
    kRegionTypeHalfPlanar = 3,
    kRegionTypeClosedCurve = 4
};

class SingleRegion
{
public:
    int paintHighlightIdentifier = 0; // handle under the pointer while hovering
    int dragHandle = 0;               // handle being dragged

    virtual ~SingleRegion();

    // A new region the caller owns.
    virtual SingleRegion* Clone() const = 0;
    virtual void Reset();
    // Brings every field back into its valid range.
    virtual void Sanitize();
    virtual void AppendValueToStringList(QStringList& pieces) const;
    // Reads this region's values from the front of pieces, removing them.
    virtual void SetValueFromStringList(QStringList& pieces);
    virtual int GetRegionType() const = 0;

    virtual bool BeginDragging(QPointF point, int handle, IntRect area);
    virtual void EndDragging(QPointF point, IntRect area);
    // Moves the dragged handle to point; every call starts again from the
    // snapshot taken at the press and the press position.
    virtual void Dragging(QPointF point, Qt::KeyboardModifiers modifiers, QPointF pressPoint,
                          SingleRegion const* snapshot, IntRect area);
    // The handle under point (pixels from the area's top-left corner), or 0.
    virtual int HitTest(QPointF point, bool active, IntRect area, float zoom) const;
    virtual IntRect ComputeBoundingRect(bool active, IntRect area) const;
    virtual float Area() const = 0;
    virtual float ComputeDirectionAtPoint(QPointF point, IntRect area) const;
    virtual void MoveCenter(Vector2<float> offset, IntRect area);
    virtual QPointF GetRegionCenterInImageCoordinates(IntRect area) const;
    virtual void SetRegionCenterInImageCoordinates(QPointF point, IntRect area);
    // Appends the outlines and handle points to the (empty) outputs and sets
    // center. scale multiplies every size about the centre: 1 draws the region
    // at full size, 0 collapses it onto its centre.
    virtual void DeriveRegionElements(QPainterPath& inner, QPainterPath& outer, QPolygonF& handles,
                                      QPointF& center, float scale, IntRect area) const = 0;

protected:
    SingleRegion() = default;
    SingleRegion(SingleRegion const&) = default;
    SingleRegion& operator=(SingleRegion const&) = default;
};

// A rotated ellipse.
class RadialRegion : public SingleRegion
{
public:
    // The largest centre offset, radius and feather, in diagonals of the
    // area, that Sanitize keeps: twenty times a planar region's length. A
    // region any larger covers nothing more of an image, and larger values
    // would let the area and the weighted focus centre overflow.
    static constexpr float kExtentLimit = 1000.0f;

    double centerX = 0;
    double centerY = 0;
    float radiusX = 0.2f;
    float radiusY = 0.2f;
    float angle = 0;
    float feather = 0.4f;

    RadialRegion() = default;

    SingleRegion* Clone() const override;
    void Reset() override;
    void Sanitize() override;
    void AppendValueToStringList(QStringList& pieces) const override;
    void SetValueFromStringList(QStringList& pieces) override;
    int GetRegionType() const override { return kRegionTypeRadial; }

    bool BeginDragging(QPointF point, int handle, IntRect area) override;
    void EndDragging(QPointF point, IntRect area) override;
    void Dragging(QPointF point, Qt::KeyboardModifiers modifiers, QPointF pressPoint,
                  SingleRegion const* snapshot, IntRect area) override;
    int HitTest(QPointF point, bool active, IntRect area, float zoom) const override;
    IntRect ComputeBoundingRect(bool active, IntRect area) const override;
    float Area() const override;
    float ComputeDirectionAtPoint(QPointF point, IntRect area) const override;
    QPointF GetRegionCenterInImageCoordinates(IntRect area) const override;
    void SetRegionCenterInImageCoordinates(QPointF point, IntRect area) override;
    void DeriveRegionElements(QPainterPath& inner, QPainterPath& outer, QPolygonF& handles, QPointF& center,
                              float scale, IntRect area) const override;

    // How much the four axis handles crowd together at this zoom: 0 when they
    // are well apart, 1 when they overlap. The dialog fades them by it.
    float AreControlPointsColliding(IntRect area, float zoom) const;

    // Merges this region's coverage (1 in focus, fading to 0) into every pixel
    // of mask, whose pixel coordinates are taken from the area's top-left
    // corner. Pixels the region does not reach are not touched.
    template <typename T>
    void AddRadialToMask(SingleChannelImage<T>& mask, IntRect const& area) const;

protected:
    // The centre in pixels from the area's top-left corner.
    QPointF CenterPixel(IntRect area) const;
    // The pointer position as an offset from the centre in units of the
    // diagonal (computed in double).
    Vector2<double> OffsetFromCenter(QPointF point, IntRect area) const;
    void MoveFromSnapshot(QPointF point, Qt::KeyboardModifiers modifiers, QPointF pressPoint,
                          RadialRegion const& snapshot, IntRect area);
    // Replaces non-finite shape values left by a degenerate drag with the
    // snapshot's.
    void KeepFiniteShape(RadialRegion const& snapshot);
};

// A straight band (planar) or everything on one side of a line (half
// planar): a radial ellipse 50 diagonals long, so radiusY is the band's
// half-width along the region's local x axis.
class PlanarRegion : public RadialRegion
{
public:
    static constexpr float kLength = 50.0f;

    int regionType = kRegionTypePlanar;

    explicit PlanarRegion(int type = kRegionTypePlanar);

    // The snapshot copy for dragging is the radial one: it carries the same
    // values, which is all a drag reads.
    void Reset() override;
    void Sanitize() override;
    int GetRegionType() const override { return regionType; }

    void Dragging(QPointF point, Qt::KeyboardModifiers modifiers, QPointF pressPoint,
                  SingleRegion const* snapshot, IntRect area) override;
    int HitTest(QPointF point, bool active, IntRect area, float zoom) const override;
    void DeriveRegionElements(QPainterPath& inner, QPainterPath& outer, QPolygonF& handles, QPointF& center,
                              float scale, IntRect area) const override;

    // A planar region adds its band; a half plane is 1 on its local +y side
    // and fades out over 2 x radiusY on the other.
    template <typename T>
    void AddPlanarToMask(SingleChannelImage<T>& mask, IntRect const& area) const;

private:
    void SetPlanarDefaults();
};

// A placeholder type that draws, edits and rasterises nothing.
class ClosedCurveRegion : public SingleRegion
{
public:
    ClosedCurveRegion() = default;

    SingleRegion* Clone() const override;
    int GetRegionType() const override { return kRegionTypeClosedCurve; }
    float Area() const override { return 123.0f; }
    void DeriveRegionElements(QPainterPath& inner, QPainterPath& outer, QPolygonF& handles, QPointF& center,
                              float scale, IntRect area) const override;
};

// The list of regions in drawing and text order, with its active region.
// After Sanitize the list is empty with activeRegion -1, or activeRegion
// names one of its regions.
class MultipleRegions
{
public:
    int activeRegion = -1;
    std::vector<boost::shared_ptr<SingleRegion>> regions;

    void Reset();
    // Appends a region of type 1 to 4 with its defaults and makes it active.
    boost::shared_ptr<SingleRegion> AddRegion(int type);
    void DeleteActiveRegion();
    void SetActiveRegion(int index) { activeRegion = index; }
    boost::shared_ptr<SingleRegion> GetRegion(int index) const { return regions[size_t(index)]; }
    int GetRegionCount() const { return int(regions.size()); }
    void Sanitize();
    void ClearPaintHighlightIdentifier();

    // "0" when empty, else the count, the active index and per region its
    // type followed by its values, all joined by single blanks.
    QString GetValueAsText() const;
    void SetValueWithText(QString const& text);

    // The region under point and, in handle, the handle hit; -1 when none.
    // An inactive region's centre wins over anything of the active region.
    int GetRegionIndexByPosition(QPointF point, IntRect area, float zoom, int& handle) const;
    IntRect ComputeBoundingRect(IntRect area) const;

    // Merges every region's coverage into mask as m = a + m - a x m, so that
    // overlaps never exceed 1. Only reads the regions: several threads may
    // fill their own strips of one mask from the same list at once.
    template <typename T>
    void AddToMask(SingleChannelImage<T>& mask, IntRect const& area) const;

    // The centres of the regions (pixels from the area's top-left corner)
    // averaged with their areas as weights; the area's middle pixel when the
    // regions weigh nothing.
    Vector2<float> ComputeWeightedFocusCenter(IntRect const& area) const;

    // A new region of the type with its defaults, or null for an unknown type.
    static boost::shared_ptr<SingleRegion> MakeRegion(int type);
};

// Masks are float planes; the rasterising is compiled for them only.
extern template void RadialRegion::AddRadialToMask<float>(SingleChannelImage<float>&, IntRect const&) const;
extern template void PlanarRegion::AddPlanarToMask<float>(SingleChannelImage<float>&, IntRect const&) const;
extern template void MultipleRegions::AddToMask<float>(SingleChannelImage<float>&, IntRect const&) const;
