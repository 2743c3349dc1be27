// The teams' palette, and the check that lets only colour values through from a peer or a
// file. It imports nothing, so the replay file unit (and Node tests of it) can use it alone.

export interface PaletteEntry {
  name: string;
  color: string;
  hue: number;
}

export const PALETTE: readonly PaletteEntry[] = [
  { name: 'Pink Ink', color: '#ff5fb0', hue: 0 },
  { name: 'Blue Bloods', color: '#5fb4ff', hue: 240 },
  { name: 'Kelp Gang', color: '#6ee07a', hue: 140 },
  { name: 'Sunset Suckers', color: '#ffb347', hue: 60 },
];
// Colours from elsewhere -------------------------------------------------------
//
// A configuration read from a peer or a file names its teams' colours; they reach CSS, so
// only colour values pass: hex, rgb()/rgba() and hsl()/hsla() of plain numbers, named colours.

const HEX_COLOR = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const NUM = String.raw`[+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?`;
const PART = String.raw`${NUM}(?:%|deg|rad|grad|turn)?`;
const FUNCTION_COLOR = new RegExp(
  String.raw`^(?:rgba?|hsla?)\(\s*${PART}(?:\s*[,\s]\s*${PART}){2}(?:\s*[,/]\s*${PART})?\s*\)$`,
  'i',
);
const NAMED_COLORS = new Set(
  (
    'aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue blueviolet brown ' +
    'burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk crimson cyan darkblue darkcyan ' +
    'darkgoldenrod darkgray darkgreen darkgrey darkkhaki darkmagenta darkolivegreen darkorange darkorchid ' +
    'darkred darksalmon darkseagreen darkslateblue darkslategray darkslategrey darkturquoise darkviolet ' +
    'deeppink deepskyblue dimgray dimgrey dodgerblue firebrick floralwhite forestgreen fuchsia gainsboro ' +
    'ghostwhite gold goldenrod gray green greenyellow grey honeydew hotpink indianred indigo ivory khaki ' +
    'lavender lavenderblush lawngreen lemonchiffon lightblue lightcoral lightcyan lightgoldenrodyellow ' +
    'lightgray lightgreen lightgrey lightpink lightsalmon lightseagreen lightskyblue lightslategray ' +
    'lightslategrey lightsteelblue lightyellow lime limegreen linen magenta maroon mediumaquamarine ' +
    'mediumblue mediumorchid mediumpurple mediumseagreen mediumslateblue mediumspringgreen mediumturquoise ' +
    'mediumvioletred midnightblue mintcream mistyrose moccasin navajowhite navy oldlace olive olivedrab ' +
    'orange orangered orchid palegoldenrod palegreen paleturquoise palevioletred papayawhip peachpuff peru ' +
    'pink plum powderblue purple rebeccapurple red rosybrown royalblue saddlebrown salmon sandybrown ' +
    'seagreen seashell sienna silver skyblue slateblue slategray slategrey snow springgreen steelblue tan ' +
    'teal thistle tomato turquoise violet wheat white whitesmoke yellow yellowgreen'
  ).split(' '),
);

/** Whether a value is a colour and nothing else. */
export function isColor(value: unknown): value is string {
  if (typeof value !== 'string' || value.length > 64) return false;
  const v = value.trim();
  return HEX_COLOR.test(v) || FUNCTION_COLOR.test(v) || NAMED_COLORS.has(v.toLowerCase());
}

/**
 * A configuration's teams as this page may show them: a colour that is not one becomes the
 * team slot's own palette colour, a hue that is not a number the palette's hue (what is
 * missing stays missing).
 */
export function withSafeColors<T extends { teams?: unknown }>(config: T): T {
  if (!Array.isArray(config.teams)) return config;
  const teams = config.teams.map((team: unknown, i: number) => {
    if (typeof team !== 'object' || team === null) return team;
    const t = team as Record<string, unknown>;
    const slot = PALETTE[i % PALETTE.length];
    const safe = { ...t };
    if ('color' in t) safe.color = isColor(t.color) ? t.color.trim() : slot.color;
    if ('hue' in t && !(typeof t.hue === 'number' && Number.isFinite(t.hue))) safe.hue = slot.hue;
    return safe;
  });
  return { ...config, teams };
}
