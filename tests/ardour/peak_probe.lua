ardour {
	["type"]    = "dsp",
	name        = "Wrenlow Test Peak Probe",
	category    = "Utility",
	license     = "MIT",
	author      = "Calvenor Audio",
	description = [[Passes audio through and keeps the largest absolute sample since the script that reads it last cleared it.]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

function dsp_init (rate)
	self:shmem ():allocate (1)
	self:shmem ():clear ()
end

function dsp_run (ins, outs, n_samples)
	local held = self:shmem ():to_float (0):array ()
	for c = 1, #ins do
		if ins[c] ~= outs[c] then
			ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples)
		end
		local p = ARDOUR.DSP.compute_peak (outs[c], n_samples, held[1])
		if p > held[1] then held[1] = p end
	end
end
