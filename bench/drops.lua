-- Reports mpv's dropped-frame counters on stderr when playback ends, for runs without a terminal.
-- The counters are watched while playing: once the file has ended they are no longer available.
local counts = {vo = 0, decoder = 0}
mp.observe_property("frame-drop-count", "number", function(_, v) if v then counts.vo = v end end)
mp.observe_property("decoder-frame-drop-count", "number", function(_, v) if v then counts.decoder = v end end)
mp.register_event("end-file", function()
    io.stderr:write(string.format("bench-drops vo=%d decoder=%d\n", counts.vo, counts.decoder))
end)
