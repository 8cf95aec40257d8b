"""QGIS layer styles (QML) for the suite's GeoPackages, in the colours the
viewer draws them, for the layer_styles table that QGIS reads a layer's
default style from.

Each style is a single-symbol renderer: a fill without outline for areas, a
line for lines (dashed where the map dashes it), a dot for points, and for
named points a label with a light halo.  Symbol layers carry their
properties both as the <Option> map of QGIS 3.10 and later and as the <prop>
pairs that older versions read.
"""
from xml.sax.saxutils import quoteattr

_HEAD = ("<!DOCTYPE qgis PUBLIC 'http://mrcc.com/qgis.dtd' 'SYSTEM'>\n"
         '<qgis version="3.22.0" styleCategories="Symbology|Labeling" labelsEnabled="%d">\n')


def _rgba(rgb):
    return "%d,%d,%d,255" % tuple(rgb)


def _symbol_layer(cls, props):
    options = "".join('      <Option type="QString" name=%s value=%s/>\n' % (quoteattr(k), quoteattr(v))
                      for k, v in props)
    pairs = "".join('     <prop k=%s v=%s/>\n' % (quoteattr(k), quoteattr(v)) for k, v in props)
    return ('    <layer class="%s" enabled="1" locked="0" pass="0">\n'
            '     <Option type="Map">\n%s     </Option>\n%s    </layer>\n' % (cls, options, pairs))


def _renderer(kind, layer):
    return ('  <renderer-v2 type="singleSymbol" symbollevels="0" forceraster="0" enableorderby="0">\n'
            '   <symbols>\n'
            '    <symbol type="%s" name="0" alpha="1" clip_to_extent="1" force_rhr="0">\n%s    </symbol>\n'
            '   </symbols>\n'
            '  </renderer-v2>\n' % (kind, layer))


def fill_style(rgb):
    """An area filled in rgb, without outline."""
    layer = _symbol_layer("SimpleFill", [("color", _rgba(rgb)), ("style", "solid"), ("outline_style", "no")])
    return _HEAD % 0 + _renderer("fill", layer) + "  <layerGeometryType>2</layerGeometryType>\n</qgis>\n"


def line_style(rgb, width_px=1, dash_px=None):
    """A line of rgb, width_px screen pixels wide; dash_px (on, off) in pixels, or solid."""
    props = [("line_color", _rgba(rgb)), ("line_width", str(width_px)), ("line_width_unit", "Pixel"),
             ("line_style", "solid"), ("capstyle", "flat"), ("joinstyle", "round")]
    if dash_px:
        props += [("use_custom_dash", "1"), ("customdash", ";".join(str(v) for v in dash_px)),
                  ("customdash_unit", "Pixel")]
    return (_HEAD % 0 + _renderer("line", _symbol_layer("SimpleLine", props))
            + "  <layerGeometryType>1</layerGeometryType>\n</qgis>\n")


def labelled_point_style(dot_rgb, diameter_px, label_field, text_rgb, halo_rgb, font="Liberation Sans", points=8):
    """A round dot of dot_rgb, labelled with label_field in text_rgb on a halo of halo_rgb."""
    layer = _symbol_layer("SimpleMarker", [("name", "circle"), ("color", _rgba(dot_rgb)),
                                           ("outline_color", _rgba(halo_rgb)), ("outline_width", "1"),
                                           ("outline_width_unit", "Pixel"), ("size", str(diameter_px)),
                                           ("size_unit", "Pixel")])
    labeling = ('  <labeling type="simple">\n'
                '   <settings calloutType="simple">\n'
                '    <text-style fieldName=%s isExpression="0" fontFamily=%s fontSize="%d" fontSizeUnit="Point"'
                ' textColor="%s" textOpacity="1" namedStyle="Regular" fontWeight="50">\n'
                '     <text-buffer bufferDraw="1" bufferSize="0.7" bufferSizeUnits="MM" bufferColor="%s"'
                ' bufferOpacity="1" bufferNoFill="1" bufferJoinStyle="128"/>\n'
                '    </text-style>\n'
                '    <placement placement="0" dist="1" distUnits="MM" quadOffset="2"/>\n'
                '    <rendering obstacle="1" displayAll="0" scaleVisibility="0"/>\n'
                '   </settings>\n'
                '  </labeling>\n' % (quoteattr(label_field), quoteattr(font), points, _rgba(text_rgb), _rgba(halo_rgb)))
    return (_HEAD % 1 + _renderer("marker", layer) + labeling
            + "  <layerGeometryType>0</layerGeometryType>\n</qgis>\n")


if __name__ == "__main__":
    # The rides' style of ridemap.gpkg, which trackbase writes as it is.
    print(line_style((0, 0, 255), 1), end="")
