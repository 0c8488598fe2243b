// The curve painter's records: the parameters of each curve, and the points of all curves in the
// drawer buffer (xy position in normalised device coordinates, z the curve's parameter record, w
// the distance along the curve from 0 to 1).
struct CurveParams {
    int first_point;
    int point_count;
    float width;
    float width_taper;
    float opacity;
    float value;
    float hue;
    int blend_mode;
    float wobble;
    float wobble_phase;
    int dashed;
    uint reserved0;
    int closed;
    int visible;
    uint reserved1;
    uint reserved2;
};

BUFFER_BLOCK(curve_params, CurveParams);
BUFFER_BLOCK(curve_points, vec4);
