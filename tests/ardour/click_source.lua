ardour {
	["type"]    = "dsp",
	name        = "Wrenlow Test Click Source",
	category    = "Utility",
	license     = "MIT",
	author      = "Calvenor Audio",
	description = [[Replaces its input with a click every 1.5 seconds, so that what follows it runs on a known signal whether or not the transport rolls.]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

local period, at = 0, 0

function dsp_init (rate)
	period = math.floor (rate * 1.5)
end

function dsp_run (ins, outs, n_samples)
	for c = 1, #outs do
		ARDOUR.DSP.memset (outs[c], 0, n_samples)
	end
	local click = (period - at) % period
	if click < n_samples then
		for c = 1, #outs do
			outs[c]:array ()[click + 1] = 1.0
		end
	end
	at = (at + n_samples) % period
end
